#include "engine/repair.h"

#include <cerrno>
#include <limits>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/error.h"
#include "engine/file_io.h"
#include "engine/marks.h"
#include "engine/paths.h"
#include "engine/per_thread.h"
#include "engine/stream_replace.h"
#include "engine/text.h"

namespace quenlow {
namespace {

// Finds the listed file and reads it whole into "content", its stamp into "stamp"; returns the
// path it was read from. The name as written comes first, then, when no file is found for it, the
// help compiler's reading of it (a comment behind the name cut off). For each, a path component that
// does not exist as written may match an entry of its folder in another letter case, as on the file
// systems the projects come from; a name that is not UTF-8 is also looked up as Windows-1252. The
// message of a failure names the last path tried, as written.
// Files up to this size are read whole and replaced in memory; larger ones are read in pieces
// through a StreamReplacer, so that the memory a repair takes does not grow with the file.
constexpr std::size_t kWholeBytes = std::size_t{8} << 20;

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
    if (files::ReadFile(native.path, content, &stamp, kWholeBytes)) return native.path;
    if (auto other = files::FindIgnoringCase(native.path)) {
      if (files::ReadFile(*other, content, &stamp, kWholeBytes)) return *other;
    }
#ifndef _WIN32
    // On Windows the listed bytes are the names the system's ANSI code page means: there is no
    // other encoding to try.
    if (IsValidUtf8(names[i])) continue;
    const NativeName converted = NativeListedPath(Windows1252ToUtf8(names[i]), projectDir);
    if (files::ReadFile(converted.path, content, &stamp, kWholeBytes)) return converted.path;
    if (auto other = files::FindIgnoringCase(converted.path, /*windowsLetters=*/true)) {
      if (files::ReadFile(*other, content, &stamp, kWholeBytes)) return *other;
    }
#endif
  }
  throw Error(FormatPath(kCannotOpenFile, tried), cause);
}

// True when the entries at "a" and "b" are now one and the same regular file: one name written in
// two ways ("a.rtf" and ".\A.RTF"), or reached through a linked folder.
bool SameFile(const std::string& a, const std::string& b) {
  std::string cause;
  files::FileId idA;
  files::FileId idB;
  return files::ProbeBackup(a, cause, idA) == BackupOutcome::Kept &&
         files::ProbeBackup(b, cause, idB) == BackupOutcome::Kept && idA == idB;
}

// Settles the outcome "backup" for P at "path" within "run": a backup that an earlier file of the
// run claimed is that file's, not this one's, unless that file is this one under another name; a
// file listed again keeps the backup it has; a backup this file has is claimed for it.
void Settle(RepairRun& run, const std::string& path, const std::string& backupPath, const files::FileId* backupId,
            BackupOutcome& backup, std::string& cause) {
  if (backup != BackupOutcome::Made && backup != BackupOutcome::Kept) return;
  if (const RepairRun::Claim* earlier = run.Find(path, backupPath, backupId)) {
    if (SameFile(earlier->path, path)) {
      backup = BackupOutcome::Kept;  // listed again under another name: its backup is there by then
      return;
    }
    backup = BackupOutcome::SharedName;
    cause = earlier->path;
    return;
  }
  if (run.HasClaimed(path, backupPath)) {
    // The same file listed again: its backup is there by then (InspectFile predicts it so).
    backup = BackupOutcome::Kept;
    return;
  }
  run.Add({path, backupPath, backupId != nullptr ? *backupId : files::FileId{}, backupId != nullptr});
}

// This thread's replacer for the files read in pieces, kept with its buffer from file to file.
struct FootnoteStream : StreamReplacer {
  FootnoteStream() : StreamReplacer(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true) {}
};

StreamReplacer& Stream() { return PerThread<FootnoteStream>(); }

// The replacer of this thread, counting the marks the repair leaves in "marks" while it lives.
class CountingStream {
 public:
  explicit CountingStream(LineBrokenMarkCounter& marks) : stream_(Stream()) { stream_.CountMarks(&marks); }
  CountingStream(const CountingStream&) = delete;
  CountingStream& operator=(const CountingStream&) = delete;
  ~CountingStream() { stream_.CountMarks(nullptr); }
  StreamReplacer& get() { return stream_; }

 private:
  StreamReplacer& stream_;
};

bool ReadInPieces(const files::FileStamp& stamp) { return stamp.size > static_cast<std::int64_t>(kWholeBytes); }

// The content buffer of this thread's last repair, kept so that the next file is read into memory
// that is already mapped (see ReadFile); ReplaceAll keeps the other buffer of the pair. A buffer
// larger than this is released after its file: the bound lets the files of a large help project
// (a few MB each) share two buffers, while a very large file does not hold its memory after the
// run, when fresh memory on large pages costs little beside reading and writing such a file.
constexpr std::size_t kKeptContentBytes = std::size_t{64} << 20;

struct ContentTag;
std::string& ContentBuffer() { return PerThread<std::string, ContentTag>(); }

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

// The pieces of a whole file's new content (ReplacementPieces), kept per thread with their room.
struct PiecesTag;
std::vector<std::string_view>& Pieces() { return PerThread<std::vector<std::string_view>, PiecesTag>(); }

// Pieces are written as they are while the occurrences leave runs of this many bytes between them
// on average (a few pieces more are always taken); a text with more occurrences is put together,
// which costs less than writing so many small pieces.
constexpr std::size_t kBytesPerPiece = 512;
constexpr std::size_t kFewPieces = 64;

bool LineBreak(char c) { return c == '\r' || c == '\n'; }

// CountLineBrokenMarks over the new content that "pieces" (ReplacementPieces over "old") make, from
// the old content: the repair keeps every mark of the old content (a mark's "\footnote" follows a
// line break, so it is never part of an occurrence, nor is its "\*"), and makes one more wherever an
// occurrence follows "\*" and line breaks, which its "\footnote" now stands beside. The bytes before
// an occurrence are those of the old content up to the end of an earlier one, which ends in a letter.
int32_t MarksAfterRepair(const std::string& old, std::span<const std::string_view> pieces) {
  int64_t count = CountLineBrokenMarks(old);
  const char* const begin = old.data();
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
    const char* const at = pieces[i].data() + pieces[i].size();  // where occurrence i / 2 began
    const char* before = at;
    while (before > begin && LineBreak(before[-1])) --before;
    if (before != at && before - begin >= 2 && before[-1] == '*' && before[-2] == '\\') ++count;
  }
  return count < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(count)
                                                     : std::numeric_limits<int32_t>::max();
}

}  // namespace

void RepairRun::Add(Claim claim) {
  const std::size_t index = claims.size();
  byName_[claim.backupPath].push_back(index);
  if (claim.exists) byFile_[{claim.backupId.device, claim.backupId.file}].push_back(index);
  claims.push_back(std::move(claim));
}

bool RepairRun::HasClaimed(const std::string& path, const std::string& backupPath) const {
  if (before != nullptr && before->HasClaimed(path, backupPath)) return true;
  const auto it = byName_.find(backupPath);
  if (it == byName_.end()) return false;
  for (const std::size_t i : it->second) {
    if (claims[i].path == path) return true;
  }
  return false;
}

const RepairRun::Claim* RepairRun::Find(const std::string& path, const std::string& backupPath,
                                        const files::FileId* backupId) const {
  if (before != nullptr) {
    if (const Claim* earlier = before->Find(path, backupPath, backupId)) return earlier;
  }
  std::size_t first = claims.size();
  auto earliest = [&](const std::vector<std::size_t>& indices) {
    for (const std::size_t i : indices) {
      if (claims[i].path == path) continue;
      if (i < first) first = i;
      break;  // ascending: the first of another file is the earliest
    }
  };
  if (auto it = byName_.find(backupPath); it != byName_.end()) earliest(it->second);
  if (backupId != nullptr) {
    if (auto it = byFile_.find({backupId->device, backupId->file}); it != byFile_.end()) {
      for (const std::size_t i : it->second) {
        if (i >= first) break;
        if (claims[i].path == path) continue;
        // The earlier backup must still be that file: one that was replaced since (a backup listed
        // and repaired itself) has left its number free for a new file, which is no backup.
        std::string cause;
        files::FileId now;
        if (files::ProbeBackup(claims[i].backupPath, cause, now) != BackupOutcome::Kept || !(now == *backupId)) {
          continue;
        }
        first = i;
        break;
      }
    }
  }
  return first < claims.size() ? &claims[first] : nullptr;
}

RepairResult RepairFile(const std::string& listedName, const std::string& projectDir, RepairRun& run) {
  RepairResult result;
  const ContentRelease release;
  std::string& content = ContentBuffer();
  files::FileStamp stamp;
  result.path = LocateAndRead(listedName, projectDir, content, stamp);
  const bool inPlace = IsBackupPath(result.path);
  result.backupPath = inPlace ? result.path : BackupPath(result.path);
  const std::string backupPath = inPlace ? std::string() : result.backupPath;
  files::WriteResult written;
  if (ReadInPieces(stamp)) {
    // Where the file could keep its bytes (it has its backup already), the occurrences are counted
    // first: a file without any then keeps them, with a new time, instead of being written anew.
    LineBrokenMarkCounter marks;
    CountingStream counting(marks);
    StreamReplacer& stream = counting.get();
    bool unchanged = false;
    std::string cause;
    files::FileId id;
    if (inPlace || (files::ProbeBackup(backupPath, cause, id) == BackupOutcome::Kept && !(id == stamp.id))) {
      files::ReadThrough(result.path, stamp, stream);
      unchanged = stream.replaced() == 0;
    }
    written = files::WriteRepaired(result.path, backupPath, content, stamp, &stream, unchanged);
    result.replaced = static_cast<int32_t>(stream.replaced());
    result.lineBrokenMarks = marks.count();
  } else {
    // The new content is written from the pieces of the old between the occurrences, without being
    // put together in memory first; a file with very many occurrences is put together as a whole.
    std::vector<std::string_view>& pieces = Pieces();
    const std::size_t most = content.size() / kBytesPerPiece + kFewPieces;
    const int32_t found =
        ReplacementPieces(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, most, pieces);
    if (found > 0) {
      result.replaced = found;
      result.lineBrokenMarks = MarksAfterRepair(content, pieces);
      written = files::WriteRepaired(result.path, backupPath, pieces, stamp);
    } else {
      if (found < 0) {
        result.replaced = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
      }
      result.lineBrokenMarks = CountLineBrokenMarks(content);
      written = files::WriteRepaired(result.path, backupPath, content, stamp, nullptr, result.replaced == 0);
    }
    pieces.clear();
  }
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
  if (ReadInPieces(stamp)) {
    LineBrokenMarkCounter marks;
    CountingStream counting(marks);
    files::ReadThrough(result.path, stamp, counting.get());
    result.occurrences = static_cast<int32_t>(counting.get().replaced());
    result.lineBrokenMarks = marks.count();
  } else {
    result.occurrences = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
    result.lineBrokenMarks = CountLineBrokenMarks(content);
  }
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
