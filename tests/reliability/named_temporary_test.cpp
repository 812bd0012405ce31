// Where a file cannot be made without a name (a file system without O_TMPFILE, or no /proc/self/fd
// to name it through), the rewrite goes through a named temporary file. It must not outlive the run either:
// neither a repair nor a write refused part-way nor a signal, to any thread, leaves one behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"
#include "support/requirements.h"
#include "support/sanitized.h"

namespace quenlow::testing {
namespace {

namespace fs = std::filesystem;

// In a mount namespace of its own, puts an empty folder over the process's /proc/self/fd, so that
// a file made without a name could not be named: the rewrite must take the named way. (The rest of
// /proc stays: the sanitizers' runtime reads it.)
bool HideOpenFiles(const std::string& emptyFolder) {
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount(emptyFolder.c_str(), "/proc/self/fd", nullptr, MS_BIND, nullptr) == 0 &&
         ::access("/proc/self/fd/0", F_OK) != 0;
}

// Whether this machine lets a child do that (root, and mount namespaces allowed).
bool CanHideOpenFiles(const std::string& emptyFolder) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(HideOpenFiles(emptyFolder) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(NamedTemporary, NoTemporaryFileOutlivesTheRun) {
  const TempDir empty;
  QUENLOW_REQUIRE(CanHideOpenFiles(empty.path()), "needs a mount namespace of its own (root)");
  const auto hide = [&empty] { return HideOpenFiles(empty.path()); };
  const auto hideAndLimitFileSize = [&empty] {
    const rlimit limit{64 * 1024, 64 * 1024};
    return HideOpenFiles(empty.path()) && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  };
  TempDir dir;
  dir.Write("p.hpj", "[FILES]\r\na.rtf\r\nbig.rtf\r\n");
  dir.Write("a.rtf", "{\\*\\footnote a}");
  std::string big;
  while (big.size() < (1u << 20)) big += "{\\*\\footnote x} text of a topic\\par\r\n";
  dir.Write("big.rtf", big);

  // A refused write on the second file: the first is repaired, the second is left as it was.
  const CliOutcome refused = RunCli({dir / "p.hpj"}, hideAndLimitFileSize, std::chrono::seconds(60));
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_EQ(refused.err, "quenlow-cli: big.rtf: Stream write error (File too large).\n");
  EXPECT_EQ(ReadBytes(dir / "a.rtf"), "{\\footnote a}");
  EXPECT_EQ(ReadBytes(dir / "big.rtf"), big);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.rtf", "a.rtk", "big.rtf", "p.hpj"}));

  // Without the limit the run completes, through named temporary files again.
  const CliOutcome done = RunCli({"-q", dir / "p.hpj"}, hide, std::chrono::seconds(60));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(ReadBytes(dir / "big.rtk"), big);
  EXPECT_EQ(ReadBytes(dir / "big.rtf").find("\\*\\footnote"), std::string::npos);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.rtf", "a.rtk", "big.rtf", "big.rtk", "p.hpj"}));
}

// The threads of the process "pid".
std::vector<pid_t> ThreadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return threads;
}

// How a signal reaches the run: once to the process (from a terminal, kill), twice in a row (a
// second Ctrl-C while the first cleanup runs), or once to each of its threads (as a signal that each
// worker takes for itself).
enum class Sending { kOnce, kTwice, kEachThread };

void Send(pid_t pid, int signal, Sending how) {
  switch (how) {
    case Sending::kOnce: ::kill(pid, signal); break;
    case Sending::kTwice:
      ::kill(pid, signal);
      ::kill(pid, signal);
      break;
    case Sending::kEachThread:
      for (const pid_t thread : ThreadsOf(pid)) ::syscall(SYS_tgkill, pid, thread, signal);
      break;
  }
}

// SIGINT, SIGTERM and SIGHUP, sent at random moments of runs of four jobs that write through named
// temporary files, however often and to whichever threads they come, must each end the run as the
// signal does, with no temporary file of any job left.
TEST(NamedTemporary, AnInterruptedRunLeavesNoTemporaryFile) {
  const TempDir empty;
  QUENLOW_REQUIRE(CanHideOpenFiles(empty.path()), "needs a mount namespace of its own (root)");
  const auto prepare = [&empty] {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);  // as a terminal starts it
    return HideOpenFiles(empty.path());
  };
  TempDir dir;
  std::string project = "[FILES]\r\n";
  std::string content;
  // Each run repairs one "\\*" of the 40 in front of each footnote, so that every run of the trials
  // below has something to repair and makes a new file (one with nothing left would keep its bytes,
  // with no temporary file to remove).
  std::string marks;
  for (int i = 0; i < 40; ++i) marks += "\\*";
  const std::string topic = "{" + marks + "\\footnote x} text of a topic\\par\r\n";
  // 16 MB a file (4 MB under the sanitizers, where a run of them takes about as long as 16 MB here).
  while (content.size() < ((kSanitized ? 4u : 16u) << 20)) content += topic;
  for (int i = 0; i < 8; ++i) {
    std::string name = "t";
    name.append(std::to_string(i)).append(".rtf");
    project.append(name).append("\r\n");
    dir.Write(name, content);
  }
  dir.Write("p.hpj", project);
  const std::vector<std::string> args = {"-q", "--jobs", "4", dir / "p.hpj"};

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  ASSERT_EQ(RunCli(args, prepare).status, 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();

  const struct {
    int signal;
    Sending how;
    const char* name;
  } cases[] = {
      {SIGINT, Sending::kOnce, "SIGINT"},
      {SIGTERM, Sending::kOnce, "SIGTERM"},
      {SIGHUP, Sending::kOnce, "SIGHUP"},
      {SIGINT, Sending::kTwice, "SIGINT twice"},
      {SIGTERM, Sending::kEachThread, "SIGTERM to each thread"},
      {SIGHUP, Sending::kEachThread, "SIGHUP to each thread"},
  };
  std::mt19937_64 rng(13);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Signals fall within "range", which shrinks after a run that ended first and grows after one
    // that was interrupted, so that most of them land while a run is going.
    auto range = static_cast<double>(run);
    int interrupted = 0;
    constexpr int kTrials = 8;
    for (int trial = 0; trial < kTrials; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      CliProcess cli(args, prepare);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (static_cast<std::uint64_t>(range) + 1)));
      Send(cli.pid(), c.signal, c.how);
      const CliOutcome outcome = cli.Wait(std::chrono::seconds(60));
      ASSERT_FALSE(outcome.timedOut);
      if (outcome.exited) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;  // it had ended before the signal came
        range *= 0.7;
      } else {
        range *= 1.1;
        EXPECT_EQ(outcome.signal, c.signal) << "the run must end as the signal does";
        ++interrupted;
      }
      for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".quenlow-"), std::string::npos) << name;
      if (HasFailure()) return;
    }
    std::printf("[ figures  ] %s: %d of %d signals interrupted a run of %lld ms\n", c.name, interrupted, kTrials,
                static_cast<long long>(run / 1000));
    EXPECT_GE(interrupted, kTrials / 2) << "too few signals landed while the run was going";
  }
}

}  // namespace
}  // namespace quenlow::testing
