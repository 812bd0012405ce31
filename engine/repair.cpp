#include "engine/repair.h"

#include "engine/error.h"
#include "engine/file_io.h"
#include "engine/marks.h"
#include "engine/paths.h"
#include "engine/text.h"

namespace quenlow {
namespace {

// Finds the listed file and reads it whole into "content"; returns the path it was read from.
// The name as written comes first, then, when no file is found for it, the help compiler's reading
// of it (a comment behind the name cut off). For each, a path component that does not exist as
// written may match an entry of its folder in another letter case, as on the file systems the
// projects come from. The message of a failure names the last path tried.
std::string LocateAndRead(const std::string& listedName, const std::string& projectDir,
                          std::string& content) {
  std::string names[2] = {listedName, CompilerReading(listedName)};
  const int count = (names[1].empty() || names[1] == names[0]) ? 1 : 2;
  std::string tried;
  for (int i = 0; i < count; ++i) {
    const NativeName native = NativeListedPath(names[i], projectDir);
    tried = native.path;
    if (!native.openable) continue;
    if (files::ReadFile(native.path, content)) return native.path;
    if (auto other = files::FindIgnoringCase(native.path)) {
      if (files::ReadFile(*other, content)) return *other;
    }
  }
  throw Error(FormatPath(kCannotOpenFile, tried));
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

RepairResult RepairFile(const std::string& listedName, const std::string& projectDir) {
  RepairResult result;
  const ContentRelease release;
  std::string& content = ContentBuffer();
  result.path = LocateAndRead(listedName, projectDir, content);
  result.replaced = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
  result.lineBrokenMarks = CountLineBrokenMarks(content);
  const bool inPlace = IsBackupPath(result.path);
  result.backupPath = inPlace ? result.path : BackupPath(result.path);
  result.backup = files::WriteRepaired(result.path, inPlace ? std::string() : result.backupPath, content);
  return result;
}

InspectResult InspectFile(const std::string& listedName, const std::string& projectDir) {
  InspectResult result;
  const ContentRelease release;
  std::string& content = ContentBuffer();
  result.path = LocateAndRead(listedName, projectDir, content);
  result.occurrences = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
  result.lineBrokenMarks = CountLineBrokenMarks(content);
  return result;
}

}  // namespace quenlow
