// What the reporters share: failures as reports give them, the wording of warnings, and the counts.
#include "cli/report.h"

#include <new>

#include "engine/base/error.h"

namespace quenlow::cli {

FailureReport CurrentFailure() {
  try {
    throw;
  } catch (const quenlow::Error& e) {
    return {e.what(), e.cause(), std::string(ErrorKindName(e.kind()))};
  } catch (const std::bad_alloc&) {
    return {std::string(kOutOfMemory), {}, std::string(ErrorKindName(ErrorKind::OutOfMemory))};
  } catch (const std::exception& e) {
    return {e.what(), {}, std::string(ErrorKindName(ErrorKind::Other))};
  }
}

std::string FailureText(const FailureReport& failure) {
  if (failure.cause.empty()) return WithFullStop(failure.message);
  return failure.message + " (" + failure.cause + ").";
}

std::optional<std::string> Warning(const FileReport& file, bool checking) {
  if (!file.hasBackup || HasBackup(file.backup)) return std::nullopt;
  std::string reason;
  switch (file.backup) {
    case BackupOutcome::SharedName:
      reason = file.backupPath + " is the backup of " + file.backupCause + ", listed before it";
      break;
    case BackupOutcome::NameTaken:
      reason = file.backupPath + " is " + (file.backupCause.empty() ? "no regular file" : file.backupCause) +
               (checking ? "" : " and was left alone");
      break;
    default:
      reason = file.backupPath + " could not be made" + (file.backupCause.empty() ? "" : " (" + file.backupCause + ")");
      break;
  }
  return std::string(checking ? "a repair would leave no backup of the original: "
                              : "no backup of the original exists: ") +
         reason + ".";
}

std::optional<std::string> OtherCopyWarning(const FileReport& file) {
  if (file.otherCopy.empty()) return std::nullopt;
  return "the help compiler may read " + file.otherCopy + " instead: another file of that name, in a ROOT folder.";
}

namespace {
constexpr const char* kNowhere =
    " is found nowhere (in the project folder, the BMROOT folders or, without them, the ROOT folders): the help "
    "will be without it.";
}  // namespace

std::string MissingPictureWarning(const std::string& picture) {
  return "picture " + picture + kNowhere;
}

std::string MissingBitmapWarning(const std::string& bitmap) {
  return "bitmap " + bitmap + " of [BITMAPS]" + kNowhere;
}

std::string NoBackupText(const FileReport& file) {
  switch (file.noBackup) {
    case NoBackup::Missing: return file.backupPath + " does not exist";
    case NoBackup::NotRegular: return file.backupPath + " is " + file.noBackupCause;
    case NoBackup::OtherFiles: return file.backupPath + " is the backup of " + file.noBackupCause + ", listed before it";
    case NoBackup::InPlace: return "a .rtk file is its own backup";
    case NoBackup::ListedAgain: return "listed before, and restored there";
    case NoBackup::BackupListed: return file.backupPath + " is listed as a file of its own";
    case NoBackup::LinkToListed: return "a link to " + file.noBackupCause + ", which is restored under its own name";
    case NoBackup::None: break;
  }
  return {};
}

void Totals::Add(const FileReport& file) {
  ++files;
  counts += file.counts;
  missingPictures += static_cast<long long>(file.missingPictures.size());
  switch (file.action) {
    case Action::Repaired:
      if (file.hasBackup && file.backup == BackupOutcome::Made) ++backupsMade;
      break;
    case Action::ToRepair: ++toRepair; break;
    case Action::Clean:
    case Action::LeftClean: ++clean; break;
    case Action::Restored:
    case Action::ToRestore: ++restored; break;
    case Action::NoBackup: ++noBackup; break;
    case Action::BackupLeft: ++backupsLeft; break;
    case Action::LinkLeft: ++linksLeft; break;
    case Action::Changed: ++changed; break;
    case Action::Failed: ++failing; break;
    case Action::Listed: break;
  }
}

void Totals::Add(const Totals& other) {
  files += other.files;
  counts += other.counts;
  missingPictures += other.missingPictures;
  backupsMade += other.backupsMade;
  toRepair += other.toRepair;
  clean += other.clean;
  restored += other.restored;
  noBackup += other.noBackup;
  backupsLeft += other.backupsLeft;
  linksLeft += other.linksLeft;
  changed += other.changed;
  failing += other.failing;
  projectsFailing += other.projectsFailing;
}

}  // namespace quenlow::cli
