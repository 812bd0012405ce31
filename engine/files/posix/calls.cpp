/*
 * Fills the call table with the system's functions and puts it in use from the start. Entries
 * whose signature matches are plain function addresses; the others are lambdas without captures,
 * which convert to function pointers. Where a system lacks a call, its entry fails with -1 and an
 * errno, so callers need no null check.
 */
#include "engine/files/posix/calls.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>

namespace quenlow::files::posix {
namespace {

// The initializers must keep the order of CallTable's members, and an entry left out would be a
// null pointer. The system's open and fcntl are variadic, hence their wrappers with fixed
// parameters.
const CallTable kSystem = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .access = ::access,
    .faccessat = ::faccessat,
    .realpath = ::realpath,
    .flock = ::flock,
    .fcntl = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
    .duplicate = [](int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); },
    .pread = ::pread,
    .write = ::write,
    .writev = ::writev,
    .fallocate =
        [](int fd, int mode, off_t offset, off_t length) {
#ifdef __linux__
          return ::fallocate(fd, mode, offset, length);
#else
          static_cast<void>(fd), static_cast<void>(mode), static_cast<void>(offset), static_cast<void>(length);
          errno = EOPNOTSUPP;
          return -1;
#endif
        },
    .ftruncate = ::ftruncate,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
#ifdef __linux__
    .flistxattr = ::flistxattr,
    .fgetxattr = ::fgetxattr,
    .fsetxattr = ::fsetxattr,
    .fremovexattr = ::fremovexattr,
#else  // no extended attributes of this form: a file has none
    .flistxattr = [](int, char*, size_t) -> ssize_t {
      // ListExtendedAttributes takes ENOTSUP as an empty list, so CopyExtendedAttributes returns
      // before it reads, sets or removes anything.
      errno = ENOTSUP;
      return -1;
    },
    .fgetxattr = [](int, const char*, void*, size_t) -> ssize_t {
      errno = ENOTSUP;
      return -1;
    },
    .fsetxattr =
        [](int, const char*, const void*, size_t, int) {
          errno = ENOTSUP;
          return -1;
        },
    .fremovexattr =
        [](int, const char*) {
          errno = ENOTSUP;
          return -1;
        },
#endif
    .futimens = ::futimens,
    .fsync = ::fsync,
    .linkat = ::linkat,
    .rename = ::rename,
    .renameat2 =
        [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
#ifdef RENAME_NOREPLACE
          return ::renameat2(fromFolder, from, toFolder, to, flags);
#else
          static_cast<void>(fromFolder), static_cast<void>(from), static_cast<void>(toFolder), static_cast<void>(to),
              static_cast<void>(flags);
          // ENOSYS sends RenameNoReplace to its second way, an lstat of the new name and then a
          // plain rename.
          errno = ENOSYS;
          return -1;
#endif
        },
    .unlink = ::unlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

}  // namespace

// With constinit the build fails if this ever needs code at startup, so static objects of other
// files can make calls while they are being constructed.
constinit CallsInUse<CallTable> callsInUse{kSystem};

}  // namespace quenlow::files::posix
