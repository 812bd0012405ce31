// Test support: a lock held by another program, as a help author's editor might hold one.
#pragma once

#include <sys/types.h>

#include <string>

namespace quenlow::testing {

// The kinds of lock programs take: flock(2), and the fcntl record locks of the whole file that
// lockf(3) takes (a write lock) and that readers take (a read lock). On Windows every kind is the
// same: the file open with no sharing (share mode 0).
enum class LockKind { Flock, RecordWrite, RecordRead };

// Holds a lock of "kind" (flock: exclusive) on "path" in a child process from construction until the
// object goes (lock_holder.cpp); on Windows (lock_holder_win32.cpp) the child is the helper program
// quenlow_hold_open.exe. The constructor returns once the lock is held; a failure to take it fails
// the current test.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path, LockKind kind = LockKind::Flock);
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder();

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // the helper's process and the write end of its stdin
  void* release_ = nullptr;
#else
  pid_t pid_ = -1;
  int release_ = -1;
#endif
};

}  // namespace quenlow::testing
