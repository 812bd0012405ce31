// Where a file cannot be made without a name (a file system without O_TMPFILE, or no /proc/self/fd
// to name it through), the rewrite goes through a named temporary file. It must not outlive the run either:
// neither a repair nor a write refused part-way leaves one behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/cli_child.h"
#include "support/temp_dir.h"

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
  if (!CanHideOpenFiles(empty.path())) GTEST_SKIP() << "needs a mount namespace of its own (root)";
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

// SIGINT, SIGTERM and SIGHUP, sent at random moments of runs that write through named temporary
// files, must each end the run as the signal does, with no temporary file left.
TEST(NamedTemporary, AnInterruptedRunLeavesNoTemporaryFile) {
  const TempDir empty;
  if (!CanHideOpenFiles(empty.path())) GTEST_SKIP() << "needs a mount namespace of its own (root)";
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
  while (content.size() < (16u << 20)) content += topic;
  for (int i = 0; i < 8; ++i) {
    std::string name = "t";
    name.append(std::to_string(i)).append(".rtf");
    project.append(name).append("\r\n");
    dir.Write(name, content);
  }
  dir.Write("p.hpj", project);

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  ASSERT_EQ(RunCli({"-q", dir / "p.hpj"}, prepare).status, 0);
  const auto run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
  // Signals fall within "range", which shrinks after a run that ended first and grows after one
  // that was interrupted, so that most of them land while a run is going.
  auto range = static_cast<double>(run);

  std::mt19937_64 rng(13);
  int interrupted = 0;
  int trials = 0;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int trial = 0; trial < 8; ++trial, ++trials) {
      SCOPED_TRACE("signal " + std::to_string(signal) + ", trial " + std::to_string(trial));
      CliProcess cli({"-q", dir / "p.hpj"}, prepare);
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % (static_cast<std::uint64_t>(range) + 1)));
      ::kill(cli.pid(), signal);
      const CliOutcome outcome = cli.Wait(std::chrono::seconds(60));
      ASSERT_FALSE(outcome.timedOut);
      if (outcome.exited) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;  // it had ended before the signal came
        range *= 0.7;
      } else {
        range *= 1.1;
        EXPECT_EQ(outcome.signal, signal) << "the run must end as the signal does";
        ++interrupted;
      }
      for (const std::string& name : dir.List()) EXPECT_EQ(name.find(".quenlow-"), std::string::npos) << name;
      if (HasFailure()) return;
    }
  }
  std::printf("[ figures  ] %d of %d signals interrupted a run of %lld ms\n", interrupted, trials,
              static_cast<long long>(run / 1000));
  EXPECT_GE(interrupted, trials / 2) << "too few signals landed while the run was going";
}

}  // namespace
}  // namespace quenlow::testing
