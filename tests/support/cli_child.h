// Runs quenlow-cli in a child process, as a user would, with a deadline: its exit, its output and
// whether it had to be killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quenlow::testing {

struct CliOutcome {
  bool exited = false;  // ended by exit(); then "status" is its exit status
  int status = -1;
  int signal = 0;         // the signal that ended it, when it did not exit
  bool timedOut = false;  // it was still running at the deadline and was killed
  std::string out;
  std::string err;
};

// A started quenlow-cli, its output going to files of its own.
class CliProcess {
 public:
  // Starts quenlow-cli with "args", its stdin from /dev/null. "prepare" runs in the child just
  // before the program is started (to change folder, drop privileges or set a resource limit); when
  // it returns false the child exits with 127. On Windows (cli_child_win32.cpp), which has no fork,
  // "prepare" runs in the test process just before CreateProcess, so what it sets that a child
  // inherits (the current folder) holds for the child; the test process's own current folder is
  // restored afterwards. There a returned false means the child is not started: status 127.
  explicit CliProcess(const std::vector<std::string>& args, const std::function<bool()>& prepare = {});
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;
  ~CliProcess();

  pid_t pid() const { return pid_; }
  // Waits for the end, killing the child with SIGKILL (on Windows: TerminateProcess, reported as
  // signal SIGKILL too) once "timeout" has passed.
  CliOutcome Wait(std::chrono::milliseconds timeout);
  // Sends SIGKILL now and collects the child. "exited" tells whether it had ended before.
  CliOutcome Kill();

 private:
  CliOutcome Collect(int waitStatus, bool timedOut);

  TempDir output_;  // the child's stdout and stderr, as the files "out" and "err"
  pid_t pid_ = -1;
#ifdef _WIN32
  // Collects the child when it ends within "waitMs"; else terminates it first, then reports
  // "timedOut" as given.
  CliOutcome Finish(unsigned long waitMs, bool timedOut);

  void* process_ = nullptr;
  bool terminated_ = false;  // ended by TerminateProcess
#endif
};

// Runs quenlow-cli with "args" to its end, or kills it after "timeout".
CliOutcome RunCli(const std::vector<std::string>& args, const std::function<bool()>& prepare = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace quenlow::testing
