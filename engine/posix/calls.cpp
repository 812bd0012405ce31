#include "engine/posix/calls.h"

#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

namespace quenlow::files::posix {
namespace {

const CallTable kSystem = {
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .close = ::close,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .access = ::access,
    .flock = ::flock,
    .fcntl = [](int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); },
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
          errno = ENOSYS;
          return -1;
#endif
        },
    .unlink = ::unlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

std::atomic<const CallTable*> active{&kSystem};

}  // namespace

const CallTable& SystemCalls() { return kSystem; }

const CallTable& Calls() { return *active.load(std::memory_order_acquire); }

ScopedCalls::ScopedCalls(const CallTable& calls) : previous_(active.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedCalls::~ScopedCalls() { active.store(previous_, std::memory_order_release); }

}  // namespace quenlow::files::posix
