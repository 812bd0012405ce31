#include "support/lock_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quenlow::testing {

LockHolder::LockHolder(const std::string& path, LockKind kind) {
  int ready[2];
  int hold[2];
  if (::pipe(ready) != 0 || ::pipe(hold) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    const int fd = ::open(path.c_str(), kind == LockKind::RecordWrite ? O_RDWR : O_RDONLY);
    struct flock record {};
    record.l_type = kind == LockKind::RecordWrite ? F_WRLCK : F_RDLCK;
    record.l_whence = SEEK_SET;
    const bool locked =
        fd >= 0 && (kind == LockKind::Flock ? ::flock(fd, LOCK_EX) == 0 : ::fcntl(fd, F_SETLK, &record) == 0);
    const char ok = locked ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::close(hold[1]);
    char c;
    (void)!::read(hold[0], &c, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  char ok = 'n';
  (void)!::read(ready[0], &ok, 1);
  EXPECT_EQ(ok, 'y') << "the child could not lock " << path;
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(hold[0]);
  release_ = hold[1];
}

LockHolder::~LockHolder() {
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace quenlow::testing
