// The watch of call_watch.h over the POSIX layer's table: a failed call returns -1 (a null
// directory) with errno EIO.
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <type_traits>

#include "engine/files/posix/calls.h"
#include "support/call_watch.h"
#include "support/call_watch_state.h"

namespace quenlow::testing {
namespace {

using files::posix::CallTable;
using files::posix::SystemCalls;

// The table entry for "call": the system's call unless it is the one to fail.
#define WATCHED(call)                                                  \
  [](auto... args) {                                                   \
    using Result = decltype(SystemCalls().call(args...));              \
    if (watch.FailsNow(#call)) {                                       \
      errno = EIO;                                                     \
      if constexpr (std::is_pointer_v<Result>) return Result{nullptr}; \
      else return Result(-1);                                          \
    }                                                                  \
    return SystemCalls().call(args...);                                \
  }

bool Made(int fd) { return watch.created.count(fd) != 0; }

const CallTable kWatched = {
    .open =
        [](const char* path, int flags, mode_t mode) {
          if (watch.FailsNow("open")) {
            errno = EIO;
            return -1;
          }
          const int fd = SystemCalls().open(path, flags, mode);
          const bool made = (flags & O_CREAT) != 0 || (flags & O_DIRECTORY) != 0;  // O_TMPFILE holds O_DIRECTORY
          if (fd >= 0 && made && (flags & O_ACCMODE) != O_RDONLY) watch.created.insert(fd);
          if (fd >= 0 && !made) watch.events.push_back(CallWatch::Event::kOpenExisting);
          return fd;
        },
    .close =
        [](int fd) {
          watch.created.erase(fd);
          const int rc = SystemCalls().close(fd);
          if (watch.FailsNow("close")) {
            errno = EIO;
            return -1;
          }
          return rc;
        },
    .fstat = WATCHED(fstat),
    .stat = WATCHED(stat),
    .lstat = WATCHED(lstat),
    .access = WATCHED(access),
    .faccessat = WATCHED(faccessat),
    .realpath = WATCHED(realpath),
    .flock = WATCHED(flock),
    .fcntl = WATCHED(fcntl),
    .duplicate = WATCHED(duplicate),
    .pread = WATCHED(pread),
    .write = WATCHED(write),
    .writev = WATCHED(writev),
    .fallocate = WATCHED(fallocate),
    .ftruncate = WATCHED(ftruncate),
    .fchmod = WATCHED(fchmod),
    .fchown = WATCHED(fchown),
    .flistxattr = WATCHED(flistxattr),
    .fgetxattr = WATCHED(fgetxattr),
    .fsetxattr = WATCHED(fsetxattr),
    .fremovexattr = WATCHED(fremovexattr),
    .futimens = WATCHED(futimens),
    .fsync =
        [](int fd) {
          if (watch.FailsNow("fsync")) {
            errno = EIO;
            return -1;
          }
          const int rc = SystemCalls().fsync(fd);
          if (rc == 0 && Made(fd)) watch.events.push_back(CallWatch::Event::kFlushNew);
          return rc;
        },
    .linkat = WATCHED(linkat),
    .rename =
        [](const char* from, const char* to) {
          if (watch.FailsNow("rename")) {
            errno = EIO;
            return -1;
          }
          const int rc = SystemCalls().rename(from, to);
          if (rc == 0) watch.events.push_back(CallWatch::Event::kReplace);
          return rc;
        },
    .renameat2 = WATCHED(renameat2),
    .unlink = WATCHED(unlink),
    .opendir = WATCHED(opendir),
    .readdir = WATCHED(readdir),
    // As the system's: the stream is freed whether or not the call reports a failure.
    .closedir =
        [](DIR* dir) {
          const int rc = SystemCalls().closedir(dir);
          if (watch.FailsNow("closedir")) {
            errno = EIO;
            return -1;
          }
          return rc;
        },
};

std::optional<files::posix::ScopedCalls> installed;

}  // namespace

void InstallWatchedCalls() { installed.emplace(kWatched); }

void RemoveWatchedCalls() { installed.reset(); }

}  // namespace quenlow::testing
