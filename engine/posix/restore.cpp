// ReplaceByBackup on POSIX systems: a lock check on the file, rename(2), and a flush of the folder.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "engine/error.h"
#include "engine/paths.h"
#include "engine/restore.h"

namespace quenlow::files {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

}  // namespace

// A file that cannot be opened for reading is left to the rename, which says whether it can be
// replaced.
void RefuseIfLocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
  if (!locked) {
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    locked = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
  }
  ::close(fd);  // also releases the flock taken
  if (locked) throw Error(FormatPath(kCannotOpenFile, path), "locked by another program");
}

void ReplaceByBackup(const std::string& path, const std::string& backupPath) {
  RefuseIfLocked(path);
  struct stat file {};
  struct stat backup {};
  const bool same = ::lstat(path.c_str(), &file) == 0 && ::lstat(backupPath.c_str(), &backup) == 0 &&
                    file.st_dev == backup.st_dev && file.st_ino == backup.st_ino;
  // rename(2) of two names of one file does nothing; the file holds the original already.
  if (same ? ::unlink(backupPath.c_str()) != 0 : ::rename(backupPath.c_str(), path.c_str()) != 0) {
    throw Error(FormatPath(kCannotCreateFile, path), Reason(errno));
  }
  const std::string folder = NativeFolder(path);
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // the rename is done; a folder that cannot be flushed changes nothing of it
    ::close(dir);
  }
}

}  // namespace quenlow::files
