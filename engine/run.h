// The run loop: the listed files of one project repaired, checked or restored on one thread or
// several, with the result of doing them one after another in list order. quenlow-cli runs its
// files through it with --jobs threads, the window's Go! with one.
//
// Files are started in list order, on up to "jobs" threads. Two listed files that may touch the same
// file on disk (the same file under two names, or a file one of them writes or makes as its backup,
// as the run's plan finds them) never run at the same time: the later one starts only when the
// earlier has finished, so each sees what the earlier left, as in a run one file at a time. Once a file has failed, no file after it
// is started in a repair; the files already started finish. A check goes on past failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/restore.h"

namespace quenlow {

// Runs body(k) for every k below count on up to "jobs" threads (the calling thread among them) and
// returns when all have returned; what one throws is thrown on once all have ended, and no k is
// started after it. For RepairPlan::Add: a run looks at its listed names on one thread per
// processor whatever its --jobs, as looking changes nothing (git's preloaded index does the same
// with its lstat calls), so that a long list is planned in a fraction of the time its files take.
RepairPlan::ForEach AtOnce(unsigned jobs);

// The number of jobs a repair of the entries "begin" to "end" of "plan" takes by default, on
// "processors" processors: one per processor, but where most of the files are small ones that
// their repair gives a backup (kSmallFile bytes or fewer, no backup yet), kJobsPerFolder for each
// folder that holds them, and no more than "processors". Such a repair spends most of its time in
// its folder's operations (the backup's link, the new file, the rename), which the system makes one
// at a time in each folder: more jobs there only wait for the folder's lock, taking processor time
// and giving no file sooner. A second run, where the backups are there, and --check make no
// folder operations for most files, and take one job per processor.
inline constexpr std::uint64_t kSmallFile = 32 * 1024;
inline constexpr unsigned kJobsPerFolder = 4;
unsigned RepairJobs(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned processors);

// Runs work(index) for each entry "index" from "begin" to "end" of "plan" on up to "jobs" threads,
// by the plan's schedule as RepairInOrder describes, and calls "succeeded" with what it returned, or
// "failed" inside a handler of what it threw, on the calling thread, in list order (with the index
// from "begin"). With "stopAtFailure" no file after a failed one is started, only the first failure
// in list order is reported and it is thrown again once the files started are through; without it
// every file runs and nothing is thrown for their failures. What "succeeded" or "failed" throws ends
// the run (the files already started finish) and is thrown on. With jobs <= 1 every file runs on
// the calling thread, one after another, each as soon as the one before is reported, and a failure
// with "stopAtFailure" stops the run at once. Given for the results of RepairFile, InspectFile and
// RestoreFile.
template <typename Result>
void RunInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs, bool stopAtFailure,
                const std::function<Result(std::size_t index)>& work,
                const std::function<void(std::size_t index, const Result& result)>& succeeded,
                const std::function<void(std::size_t index)>& failed);
extern template void RunInOrder<RepairResult>(
    const RepairPlan&, std::size_t, std::size_t, unsigned, bool, const std::function<RepairResult(std::size_t)>&,
    const std::function<void(std::size_t, const RepairResult&)>&, const std::function<void(std::size_t)>&);
extern template void RunInOrder<InspectResult>(
    const RepairPlan&, std::size_t, std::size_t, unsigned, bool, const std::function<InspectResult(std::size_t)>&,
    const std::function<void(std::size_t, const InspectResult&)>&, const std::function<void(std::size_t)>&);
extern template void RunInOrder<RestoreResult>(
    const RepairPlan&, std::size_t, std::size_t, unsigned, bool, const std::function<RestoreResult(std::size_t)>&,
    const std::function<void(std::size_t, const RestoreResult&)>&, const std::function<void(std::size_t)>&);

// Repairs the entries "begin" to "end" (one project's listed files) of "plan" with RepairFile on up
// to "jobs" threads and calls "repaired" on the calling thread for each file that was repaired, in
// list order (with its index from "begin"), each as soon as the files before it are through. An
// entry waits for the earlier entries the plan says it must (RepairPlan: the same file, entry,
// backup or backup name), so that the result is that of one file at a time. When a file fails, the
// files already started finish; "failed" is called with the index of the first file in list order
// that failed, at its turn in the list, inside a handler of its failure (std::current_exception()
// is that failure), and "repaired" for the files after it that were repaired, at theirs; the
// failure is thrown again once all are through. With jobs <= 1 the files are repaired on the
// calling thread, one after another, and the run stops at once at a failure. The entries before
// "begin" are through. With "keepGoing" a failure stops nothing: every file is repaired that can be,
// "failed" is called for each failed file at its turn in the list, as InspectInOrder does, and
// nothing is thrown for them.
void RepairInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                   const std::function<void(std::size_t index, const RepairResult& result)>& repaired,
                   const std::function<void(std::size_t index)>& failed, const RepairOptions& options = {},
                   bool keepGoing = false);

// Inspects the entries "begin" to "end" of "plan" with InspectFile on up to "jobs" threads, as
// RepairInOrder repairs them, and goes on past failures: "inspected" is called on the calling
// thread for each file inspected, and "failed" for each file that failed, inside a handler of its
// failure, in list order, each as soon as the files before it are through. What "inspected" or
// "failed" throws ends the run (the files already started finish) and is thrown on. With jobs <= 1
// the files are inspected on the calling thread, one after another.
void InspectInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                    const std::function<void(std::size_t index, const InspectResult& result)>& inspected,
                    const std::function<void(std::size_t index)>& failed, const RepairOptions& options = {});

// Restores the entries "begin" to "end" of "plan" with RestoreFile on up to "jobs" threads, by the
// plan's schedule as RepairInOrder repairs them (with options.change the run stops at the first
// failure; without it, what a restore would do, it goes on past failures). "through", where given,
// is called on the calling thread for each file in list order as soon as it is through, for a
// progress bar. With options.change every folder a file was restored in is flushed once, after all
// the renames, and only then are "restored" and "failed" called, in list order, as RepairInOrder
// calls them (the failure is thrown again after them); without it they are called as each file's
// turn comes.
void RestoreInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                    const RestoreOptions& options,
                    const std::function<void(std::size_t index, const RestoreResult& result)>& restored,
                    const std::function<void(std::size_t index)>& failed,
                    const std::function<void(std::size_t index)>& through = {});

}  // namespace quenlow
