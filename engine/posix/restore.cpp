// The restore's primitives on POSIX systems: a look at the folder's permissions, rename(2), and a
// flush of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/base/error.h"
#include "engine/files/path_text.h"
#include "engine/restore.h"

namespace quenlow::files {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

std::string FolderOf(const std::string& path) {
  const std::string folder = NativeFolder(path);
  return folder.empty() ? "." : folder;
}

}  // namespace

// A rename removes a name from each folder and adds one: both folders must be writable and
// searchable for this process (a read-only file system says so as well). What else refuses it (a
// sticky folder, an immutable file) is left to the rename.
void CheckReplaceable(const std::string& path, const std::string& backupPath) {
  for (const std::string& folder : {FolderOf(path), FolderOf(backupPath)}) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT) {
      throw Error::CannotCreate(path, Reason(errno));
    }
  }
}

void ReplaceByBackup(const std::string& path, const std::string& backupPath) {
  struct stat file {};
  struct stat backup {};
  const bool same = ::lstat(path.c_str(), &file) == 0 && ::lstat(backupPath.c_str(), &backup) == 0 &&
                    file.st_dev == backup.st_dev && file.st_ino == backup.st_ino;
  // rename(2) of two names of one file does nothing; the file holds the original already.
  if (same ? ::unlink(backupPath.c_str()) != 0 : ::rename(backupPath.c_str(), path.c_str()) != 0) {
    throw Error::CannotCreate(path, Reason(errno));
  }
}

void FlushFolder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the renames are done; a folder that cannot be flushed changes nothing of them
    ::close(dir);
  }
}

}  // namespace quenlow::files
