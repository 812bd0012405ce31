#include "engine/repair.h"

#include <cerrno>
#include <system_error>

#include "engine/error.h"
#include "engine/file_io.h"
#include "engine/marks.h"
#include "engine/paths.h"
#include "engine/text.h"

namespace quenlow {
namespace {

// Finds the listed file and reads it whole into "content", its stamp into "stamp"; returns the
// path it was read from. The name as written comes first, then, when no file is found for it, the
// help compiler's reading of it (a comment behind the name cut off). For each, a path component that
// does not exist as written may match an entry of its folder in another letter case, as on the file
// systems the projects come from; a name that is not UTF-8 is also looked up as Windows-1252. The
// message of a failure names the last path tried, as written.
std::string LocateAndRead(const std::string& listedName, const std::string& projectDir, std::string& content,
                          files::FileStamp& stamp) {
  std::string names[2] = {listedName, CompilerReading(listedName)};
  const int count = (names[1].empty() || names[1] == names[0]) ? 1 : 2;
  std::string tried;
  std::string cause;
  for (int i = 0; i < count; ++i) {
    const NativeName native = NativeListedPath(names[i], projectDir);
    tried = native.path;
    if (!native.openable) {
      cause = "a drive letter or network share cannot be opened here";
      continue;
    }
    cause = std::generic_category().message(ENOENT);
    if (files::ReadFile(native.path, content, &stamp)) return native.path;
    if (auto other = files::FindIgnoringCase(native.path)) {
      if (files::ReadFile(*other, content, &stamp)) return *other;
    }
#ifndef _WIN32
    // On Windows the listed bytes are the names the system's ANSI code page means: there is no
    // other encoding to try.
    if (IsValidUtf8(names[i])) continue;
    const NativeName converted = NativeListedPath(Windows1252ToUtf8(names[i]), projectDir);
    if (files::ReadFile(converted.path, content, &stamp)) return converted.path;
    if (auto other = files::FindIgnoringCase(converted.path, /*windowsLetters=*/true)) {
      if (files::ReadFile(*other, content, &stamp)) return *other;
    }
#endif
  }
  throw Error(FormatPath(kCannotOpenFile, tried), cause);
}

// The claim of an earlier file of "run" (another file than "path") on the backup "backupPath", or
// nullptr. The same path, or the same existing file under another path, is the same backup.
const RepairRun::Claim* ClaimedBefore(const RepairRun& run, const std::string& path, const std::string& backupPath,
                                      const files::FileId* backupId) {
  for (const RepairRun::Claim& claim : run.claims) {
    if (claim.path == path) continue;
    if (claim.backupPath == backupPath || (backupId != nullptr && claim.exists && claim.backupId == *backupId)) {
      return &claim;
    }
  }
  return nullptr;
}

// Settles the outcome "backup" for P at "path" within "run": a backup that an earlier file of the
// run claimed is that file's, not this one's; a file listed again keeps the backup it has; a backup
// this file has is claimed for it.
void Settle(RepairRun& run, const std::string& path, const std::string& backupPath, const files::FileId* backupId,
            BackupOutcome& backup, std::string& cause) {
  if (backup != BackupOutcome::Made && backup != BackupOutcome::Kept) return;
  if (const RepairRun::Claim* earlier = ClaimedBefore(run, path, backupPath, backupId)) {
    backup = BackupOutcome::SharedName;
    cause = earlier->path;
    return;
  }
  for (const RepairRun::Claim& claim : run.claims) {
    if (claim.path == path && claim.backupPath == backupPath) {
      // The same file listed again: its backup is there by then (InspectFile predicts it so).
      backup = BackupOutcome::Kept;
      return;
    }
  }
  run.claims.push_back({path, backupPath, backupId != nullptr ? *backupId : files::FileId{}, backupId != nullptr});
}

// The content buffer of this thread's last repair, kept so that the next file is read into memory
// that is already mapped (see ReadFile); ReplaceAll keeps the other buffer of the pair. A buffer
// larger than this is released after its file: the bound lets the files of a large help project
// (a few MB each) share two buffers, while a very large file does not hold its memory after the
// run, when fresh memory on large pages costs little beside reading and writing such a file.
constexpr std::size_t kKeptContentBytes = std::size_t{64} << 20;

std::string& ContentBuffer() {
  thread_local std::string content;
  return content;
}

// Releases the buffer when it is too large to keep, also when the repair fails.
class ContentRelease {
 public:
  ContentRelease() = default;
  ContentRelease(const ContentRelease&) = delete;
  ContentRelease& operator=(const ContentRelease&) = delete;
  ~ContentRelease() {
    std::string& content = ContentBuffer();
    if (content.capacity() > kKeptContentBytes) content = std::string();
  }
};

}  // namespace

RepairResult RepairFile(const std::string& listedName, const std::string& projectDir, RepairRun& run) {
  RepairResult result;
  const ContentRelease release;
  std::string& content = ContentBuffer();
  files::FileStamp stamp;
  result.path = LocateAndRead(listedName, projectDir, content, stamp);
  result.replaced = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
  result.lineBrokenMarks = CountLineBrokenMarks(content);
  const bool inPlace = IsBackupPath(result.path);
  result.backupPath = inPlace ? result.path : BackupPath(result.path);
  files::WriteResult written =
      files::WriteRepaired(result.path, inPlace ? std::string() : result.backupPath, content, stamp);
  result.backup = written.backup;
  result.backupCause = std::move(written.cause);
  Settle(run, result.path, result.backupPath, &written.backupId, result.backup, result.backupCause);
  return result;
}

RepairResult RepairFile(const std::string& listedName, const std::string& projectDir) {
  RepairRun run;
  return RepairFile(listedName, projectDir, run);
}

InspectResult InspectFile(const std::string& listedName, const std::string& projectDir, RepairRun& run) {
  InspectResult result;
  const ContentRelease release;
  std::string& content = ContentBuffer();
  files::FileStamp stamp;
  result.path = LocateAndRead(listedName, projectDir, content, stamp);
  result.occurrences = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
  result.lineBrokenMarks = CountLineBrokenMarks(content);
  if (IsBackupPath(result.path)) {
    result.backupPath = result.path;
    result.backup = BackupOutcome::InPlace;
    return result;
  }
  result.backupPath = BackupPath(result.path);
  files::FileId id;
  result.backup = files::ProbeBackup(result.backupPath, result.backupCause, id);
  Settle(run, result.path, result.backupPath, result.backup == BackupOutcome::Kept ? &id : nullptr, result.backup,
         result.backupCause);
  return result;
}

InspectResult InspectFile(const std::string& listedName, const std::string& projectDir) {
  RepairRun run;
  return InspectFile(listedName, projectDir, run);
}

}  // namespace quenlow
