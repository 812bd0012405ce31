// Repairs of the listed files of one project on several threads, with the result of repairing them
// one after another in list order.
//
// Files are started in list order, on up to "jobs" threads. Two listed files that may touch the same
// file on disk (the same file under two names, or a file one of them writes or makes as its backup)
// never run at the same time: the later one starts only when the earlier has finished, so each sees
// what the earlier left, as in a run one file at a time. Once a file has failed, no file after it
// is started; the files already started finish.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/repair.h"

namespace quenlow::cli {

// The number of processors this process may run on (at least 1): the default number of jobs.
unsigned AvailableProcessors();

// For each listed name, the names of what its repair may touch: the file it resolves to (by
// identity, so that links and spellings that lead to one file agree) and, by folder and name
// ignoring ASCII case, each path it may read, write or make as a backup. Two files whose lists
// share an entry must not be repaired at the same time. Reads the file system; changes nothing.
std::vector<std::vector<std::string>> TouchedFiles(const std::vector<std::string>& listedNames,
                                                   const std::string& projectDir);

// Repairs every listed file with RepairFile on up to "jobs" threads and calls "repaired" on the
// calling thread for each file that was repaired, in list order, each as soon as the files before it
// are through. When a file fails, the files already started finish, "repaired" is called for those
// of them that were repaired, and the failure of the first file in list order that failed is thrown.
// With jobs <= 1 the files are repaired on the calling thread, one after another, and a failure is
// thrown at once.
void RepairInOrder(const std::vector<std::string>& listedNames, const std::string& projectDir,
                   unsigned jobs,
                   const std::function<void(std::size_t index, const RepairResult& result)>& repaired);

}  // namespace quenlow::cli
