// What a name leads to, on POSIX systems: lstat and stat, realpath for the end of a link, and
// readdir, each through the table of calls.h, so that a test's table reaches the plan's lookups too.
#include "engine/base/port.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "engine/files/posix/calls.h"

namespace quenlow::files {
namespace {

using posix::Calls;

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

Entry LookAt(const std::string& path) {
  Entry entry;
  struct stat own {};
  if (Calls().lstat(path.c_str(), &own) != 0) {
    // No entry at all, or one that cannot be looked at: the open that follows says why.
    entry.exists = errno != ENOENT && errno != ENOTDIR;
    entry.folderRefused = errno == EACCES || errno == ELOOP;
    return entry;
  }
  entry.exists = true;
  entry.self = IdOf(own);
  entry.link = S_ISLNK(own.st_mode);
  struct stat st = own;
  if (entry.link && Calls().stat(path.c_str(), &st) != 0) {
    entry.dangling = errno == ENOENT || errno == ENOTDIR;  // else a loop, which the open reports
    return entry;
  }
  entry.reaches = true;
  entry.file = IdOf(st);
  entry.regular = S_ISREG(st.st_mode);
  entry.otherNames = st.st_nlink > 1;
  if (entry.regular) entry.size = static_cast<std::uint64_t>(st.st_size);
  if (entry.link) {
    const std::unique_ptr<char, decltype(&::free)> end(Calls().realpath(path.c_str(), nullptr), &::free);
    if (end != nullptr) entry.target = end.get();
  }
  return entry;
}

bool NamesAreUtf8() { return true; }

bool SameEntryName(const std::string& a, const std::string& b) { return a == b; }

std::optional<FileId> FolderId(const std::string& folder) {
  struct stat st {};
  if (Calls().stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

std::string EntryName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::vector<std::string>> FolderNames(const std::string& folder) {
  DIR* dir = Calls().opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = Calls().readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  Calls().closedir(dir);
  return names;
}

}  // namespace quenlow::files
