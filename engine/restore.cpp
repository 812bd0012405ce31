#include "engine/restore.h"

#include "engine/entries.h"
#include "engine/error.h"

namespace quenlow {

RestoreResult RestoreFile(const RepairPlan& plan, std::size_t index, bool change) {
  const PlannedFile& planned = plan[index];
  if (!planned.found) throw Error(FormatPath(kCannotOpenFile, planned.path), planned.failureCause);
  RestoreResult result;
  result.path = planned.path;
  result.backupPath = planned.backupPath;
  if (planned.linkTo != kNoEntry) {
    result.noBackup = NoBackup::LinkToListed;
    result.cause = plan[planned.linkTo].path;
  } else if (planned.inPlace) {
    result.noBackup = NoBackup::InPlace;
  } else if (planned.backupReplacer != kNoEntry) {
    result.noBackup = NoBackup::BackupListed;
  } else if (planned.listedAgain) {
    result.noBackup = NoBackup::ListedAgain;
  } else if (planned.backupOwner != kNoEntry && planned.backupNameShared) {
    // A backup that is one file with an earlier entry's backup but under a name of its own is this
    // entry's all the same: a backup is never replaced, so it holds what stood at this entry's name
    // when a repair kept it (two listed names of one file give two names of its original).
    result.noBackup = NoBackup::OtherFiles;
    result.cause = plan[planned.backupOwner].path;
  } else {
    const files::Entry backup = files::LookAt(planned.backupPath);
    if (!backup.exists) {
      result.noBackup = NoBackup::Missing;
    } else if (backup.link || !backup.regular) {
      result.noBackup = NoBackup::NotRegular;
      result.cause = backup.link ? "a link" : "no regular file";
    }
  }
  if (result.noBackup != NoBackup::None) return result;
  if (change) {
    files::ReplaceByBackup(result.path, result.backupPath);
  } else {
    files::RefuseIfLocked(result.path);
  }
  result.restored = true;
  return result;
}

}  // namespace quenlow
