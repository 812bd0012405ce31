// The system calls of the POSIX file layer (file_io.cpp), gathered in one table that a test can
// replace.
//
// file_io.cpp makes every call that touches a file, a folder or a lock through Calls(), which is
// the system's own table unless a test has installed another with ScopedCalls. A test's table can
// make any one call fail as the system can (a full disk, an I/O error, a refused link), or change a
// file between two calls, and so reaches each path by which the layer undoes its work. The
// Windows layer keeps the same shape over its own calls (win32/calls.h).
//
// Each entry takes what the system's call of the same name takes, returns what it returns and
// leaves errno as it does; "fcntl" is the record-lock form only (F_OFD_GETLK, F_OFD_SETLK). The
// extended-attribute calls (flistxattr ... fremovexattr) are those of <sys/xattr.h>: Linux's, where
// the access control lists live too, and answer ENOTSUP on a system without them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include "engine/files/call_table.h"

namespace quenlow::files::posix {

struct CallTable {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* st);
  int (*stat)(const char* path, struct stat* st);
  int (*lstat)(const char* path, struct stat* st);
  int (*access)(const char* path, int mode);
  int (*faccessat)(int folder, const char* path, int mode, int flags);
  char* (*realpath)(const char* path, char* resolved);
  int (*flock)(int fd, int operation);
  int (*fcntl)(int fd, int command, struct flock* lock);
  int (*duplicate)(int fd);  // fcntl's F_DUPFD_CLOEXEC
  ssize_t (*pread)(int fd, void* data, size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* data, size_t size);
  ssize_t (*writev)(int fd, const struct iovec* pieces, int count);
  int (*fallocate)(int fd, int mode, off_t offset, off_t length);
  int (*ftruncate)(int fd, off_t length);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  ssize_t (*flistxattr)(int fd, char* names, size_t size);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
  int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
  int (*fremovexattr)(int fd, const char* name);
  int (*futimens)(int fd, const struct timespec times[2]);
  int (*fsync)(int fd);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*rename)(const char* from, const char* to);
  int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
};

// Which table is in use (calls.cpp); the functions below say it for this system's table.
extern CallsInUse<CallTable> callsInUse;

// The system's own calls.
inline const CallTable& SystemCalls() { return callsInUse.System(); }

// The table in use: SystemCalls() unless a ScopedCalls is alive.
inline const CallTable& Calls() { return callsInUse.Active(); }

// A number that changes whenever another table is put in use (CallsInUse::Generation).
inline unsigned TableGeneration() { return callsInUse.Generation(); }

// Puts a table in use for the object's lifetime (ScopedCallTable).
using ScopedCalls = ScopedCallTable<CallTable, callsInUse>;

}  // namespace quenlow::files::posix
