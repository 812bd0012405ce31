#include "support/cli_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace quenlow::testing {

CliProcess::CliProcess(const std::vector<std::string>& args, const std::function<bool()>& prepare) {
  const std::string outPath = output_ / "out";
  const std::string errPath = output_ / "err";
  std::string program = QUENLOW_CLI;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The output files exist before the child does, so that a child killed at once leaves them empty.
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create the output files in " + output_.path());
  ::fchmod(out, 0666);  // a child that drops its privileges writes to them too
  ::fchmod(err, 0666);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (prepare && !prepare()) ::_exit(127);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

CliOutcome CliProcess::Collect(int waitStatus, bool timedOut) {
  pid_ = -1;
  CliOutcome outcome;
  outcome.timedOut = timedOut;
  outcome.exited = WIFEXITED(waitStatus);
  if (outcome.exited) outcome.status = WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) outcome.signal = WTERMSIG(waitStatus);
  outcome.out = ReadBytes(output_ / "out");
  outcome.err = ReadBytes(output_ / "err");
  return outcome;
}

CliOutcome CliProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) return Collect(status, false);
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      return Collect(status, true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

CliOutcome CliProcess::Kill() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  return Collect(status, false);
}

CliOutcome RunCli(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                  std::chrono::milliseconds timeout) {
  CliProcess process(args, prepare);
  return process.Wait(timeout);
}

}  // namespace quenlow::testing
