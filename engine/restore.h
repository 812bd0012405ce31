// Putting back the originals that repairs kept: each listed file replaced by its own backup.
//
// A restore follows the run's plan (plan.h), made before anything is touched, so that a file gets
// back only the backup the plan gives to it: never the backup of another file that shares its name
// ("ch1.txt" never gets "ch1.rtf"'s "ch1.rtk"), never its own once an earlier listing of the same
// file has put it back, nothing for a ".rtk" file, which is its own backup, and nothing from a
// backup that an entry listed before its file may have replaced. A backup that is listed as a file
// of its own is the file's all the same: a repair never writes it (repair.h), so it still holds
// what the repair kept.
//
// What it guarantees: the file is replaced by its backup in one atomic rename (the backup's name is
// then gone, and the file is the very file that was kept, with its times and attributes), after a
// check that no other program holds the file locked; the folder is flushed afterwards. At every
// moment the file holds its repaired or its original content, and the original is either under the
// backup's name or under the file's. A file that is one with its backup already (a link left by a
// run that was killed) keeps that content and loses the backup's name.
#pragma once

#include <cstddef>
#include <string>

#include "engine/plan.h"

namespace quenlow {

// Why a listed file has no backup of its own to put back.
enum class NoBackup {
  None,          // it has one (the outcome is a restore)
  Missing,       // no entry bears the backup's name
  NotRegular,    // the backup's name is borne by a folder, a link or another entry that is no file
  OtherFiles,    // the backup name is that of another file listed before it ("cause" is its path)
  InPlace,       // the file's extension is ".rtk": it is its own backup
  ListedAgain,   // the file was listed before: its backup goes back under that listing
  BackupListed,  // the backup is listed before the file, as an entry whose repair may have replaced it
  LinkToListed,  // a symbolic link to a file listed under its own name ("cause"), restored there
};

struct RestoreResult {
  std::string path;        // P
  std::string backupPath;  // B
  bool restored = false;   // P is (or, without "change", would be) replaced by B
  NoBackup noBackup = NoBackup::None;
  std::string cause;  // for OtherFiles the other file's path; for NotRegular what bears the name
};

// Restores the entry "index" of "plan": with "change", replaces P by B as described above; without
// it, only says what a restore would do (a locked file included) and changes nothing. An entry the plan found no file for
// throws "Cannot open file %s" with the plan's reason; a file locked by another program throws
// "Cannot open file %s" (cause "locked by another program"), and a refused rename "Cannot create
// file %s" with the system's reason; the files are then as they were.
RestoreResult RestoreFile(const RepairPlan& plan, std::size_t index, bool change);

namespace files {
// Throws Error("Cannot open file <path>", "locked by another program") when another program holds
// the file at "path" locked (flock or a record lock; on Windows: has it open), as a repair refuses
// such a file; changes nothing. Each system's own.
void RefuseIfLocked(const std::string& path);
// Replaces the file at "path" by the regular file at "backupPath" with one rename, as RestoreFile
// describes (after RefuseIfLocked); where both names are one file already, removes the name
// "backupPath". Each system's own.
void ReplaceByBackup(const std::string& path, const std::string& backupPath);
}  // namespace files

}  // namespace quenlow
