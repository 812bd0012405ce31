// Test support: a lock held by another program, as a help author's editor might hold one.
#pragma once

#include <sys/types.h>

#include <string>

namespace quenlow::testing {

// Holds an exclusive flock on "path" in a child process from construction until the object goes.
// The constructor returns once the lock is held; a failure to take it fails the current test.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder();

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace quenlow::testing
