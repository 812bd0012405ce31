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
// What it refuses: a file whose name is borne by a folder, FIFO, device or anything else that is no
// regular file ("Cannot open file %s", "not a regular file", refused before anything opens it, as a
// repair refuses it), a file another program holds locked, and a file that was changed since its
// repair: one whose content is neither its backup's nor what repairing its backup gives (the repair
// of a repaired file included, for marks that stand several deep), unless the restore is forced.
// The file and its backup are read for that, the backup through the repair's streamed replacement,
// so that no more than the file's content is held at once.
//
// What it guarantees: the file is replaced by its backup in one atomic rename (the backup's name is
// then gone, and the file is the very file that was kept, with its times and attributes). At every
// moment the file holds its repaired or its original content, and the original is either under the
// backup's name or under the file's. A file that is one with its backup already (a link left by a
// run that was killed) keeps that content and loses the backup's name. The folder is not flushed:
// the caller flushes each folder once (files::FlushFolder) after the renames in it, before it says
// that they are done.
//
// Threads: RestoreFile may run on several threads at once for entries of one plan, as RepairFile
// may (repair.h): an entry only once the earlier entries it waits for (PlannedFile::after) have
// finished. Without RestoreOptions::change it changes nothing. FlushFolder may be called from any
// thread.
#pragma once

#include <cstddef>
#include <string>

#include "engine/project/plan.h"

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

struct RestoreOptions {
  // Replace the file by its backup; without it, only say what a restore would do, changing nothing.
  bool change = true;
  // Restore a file changed since its repair too, dropping its changes.
  bool force = false;
};

struct RestoreResult {
  std::string path;        // P
  std::string backupPath;  // B
  bool restored = false;   // P is (or, without "change", would be) replaced by B
  // P holds neither B's content nor what repairing B gives: without "force" it is left as it is
  // ("restored" false); with it, it is restored all the same.
  bool changed = false;
  NoBackup noBackup = NoBackup::None;
  std::string cause;  // for OtherFiles the other file's path; for NotRegular what bears the name
};

// Restores the entry "index" of "plan" as described above. An entry the plan found no file for
// throws "Cannot open file %s" with the plan's reason; a file that is not a regular file, is locked
// by another program or cannot be read throws as a repair's read does ("Cannot open file %s",
// "Stream read error"); a rename that would be refused (the folder may not be written; on Windows
// also a read-only file), and a refused rename, throw "Cannot create file %s" with the system's
// reason. These failures are also thrown without "change", so that a prediction meets them; the
// files are then as they were.
RestoreResult RestoreFile(const RepairPlan& plan, std::size_t index, const RestoreOptions& options = {});

namespace files {
// Throws Error("Cannot create file <path>") with the system's reason when replacing the file at
// "path" by the file at "backupPath" with one rename would be refused because of what the system
// can tell beforehand (a folder that may not be written; on Windows a read-only file); changes
// nothing.
void CheckReplaceable(const std::string& path, const std::string& backupPath);
// Replaces the file at "path" by the regular file at "backupPath" with one rename, as RestoreFile
// describes; where both names are one file already, removes the name "backupPath". Does not flush
// the folder.
void ReplaceByBackup(const std::string& path, const std::string& backupPath);
// Flushes the folder "folder" (a native folder with or without its separator; "" for the current
// folder) to disk, so that the renames made in it last; a folder that cannot be flushed changes
// nothing of them. Nothing to do where the rename is written through (Windows).
void FlushFolder(const std::string& folder);
}  // namespace files

}  // namespace quenlow
