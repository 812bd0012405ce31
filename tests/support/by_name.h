// Test support: the engine's calls for one file at a time, as the tests make them. A repair or an
// inspection of one listed name in a plan of its own, and a rewrite of a file read earlier in one
// call; the programs always go through a plan of the whole run and a files::Rewrite.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/files/file_io.h"
#include "engine/files/rewrite.h"
#include "engine/project/plan.h"
#include "engine/repair.h"

namespace quenlow {

// Repairs the listed file "listedName" of the project in "projectDir" (a native folder ending in its
// separator, or empty for the current folder), in a plan of its own: the name is resolved as
// RepairPlan::Add resolves it (as written, in another letter case, as Windows-1252, then as the help
// compiler reads it).
inline RepairResult RepairFile(const std::string& listedName, const std::string& projectDir) {
  RepairPlan plan;
  plan.Add({listedName}, projectDir);
  return RepairFile(plan, 0);
}

// What RepairFile(listedName, projectDir) would do, as InspectFile predicts it.
inline InspectResult InspectFile(const std::string& listedName, const std::string& projectDir) {
  RepairPlan plan;
  plan.Add({listedName}, projectDir);
  return InspectFile(plan, 0);
}

namespace files {

// The rewrites of rewrite.h for a file read earlier with the stamp "read", opened again with
// Rewrite::Resume: "pieces" (or "content") replace its content (Rewrite::Replace), or its own bytes
// through "filter" do (Rewrite::ReplaceFiltered).
inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath,
                                 std::span<const std::string_view> pieces, const FileStamp& read) {
  Rewrite file;
  file.Resume(path, read);
  return file.Replace(backupPath, pieces);
}

inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath, const std::string& content,
                                 const FileStamp& read) {
  const std::string_view whole(content);
  return WriteRepaired(path, backupPath, {&whole, 1}, read);
}

inline WriteResult WriteFiltered(const std::string& path, const std::string& backupPath, const FileStamp& read,
                                 PieceFilter& filter) {
  Rewrite file;
  file.Resume(path, read);
  return file.ReplaceFiltered(backupPath, filter);
}

}  // namespace files
}  // namespace quenlow
