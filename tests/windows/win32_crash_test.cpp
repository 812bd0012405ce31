// quenlow-cli.exe ended by TerminateProcess at random moments while it repairs a large project, or
// restores it: whatever the moment, every listed file holds its original or its whole repaired
// content, every backup holds the original, no listed file goes missing, and a normal run
// afterwards completes the repair (or the restore: every file its original, no backup left).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/requirements.h"
#include "support/source_files.h"
#include "support/temp_dir.h"
#include "support/win32_process.h"
#include "windows/win_support.h"

namespace quenlow::testing {
namespace {

constexpr int kFiles = 30;
constexpr int kTrials = 48;

const std::string kCli = FromHostPath(QUENLOW_CLI);
const std::string kSendCtrlC = FromHostPath(QUENLOW_SEND_CTRL_C);

// quenlow-cli.exe started on "arguments", its output in "log"; with "ownConsole", in a console of its
// own (its window hidden), so that Ctrl+C can be pressed there for it alone.
class CliRun {
 public:
  CliRun(const std::string& arguments, const std::string& log, bool ownConsole = false) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    output_ = ::CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    input_ =
        ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = input_;
    startup.hStdOutput = output_;
    startup.hStdError = output_;
    if (ownConsole) {
      startup.dwFlags |= STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_HIDE;
    }
    std::string command = "\"" + kCli + "\" " + arguments;
    PROCESS_INFORMATION child{};
    const DWORD flags = ownConsole ? CREATE_NEW_CONSOLE : 0;
    if (const DWORD error = StartProcess(kCli, command, flags, startup, child); error != 0) {
      ADD_FAILURE() << "cannot start " << kCli << ": " << error;
      return;
    }
    ::CloseHandle(child.hThread);
    process_ = child.hProcess;
    id_ = child.dwProcessId;
  }
  CliRun(const CliRun&) = delete;
  CliRun& operator=(const CliRun&) = delete;
  ~CliRun() {
    if (ask_ != nullptr) ::CloseHandle(ask_);  // the helper sends nothing and ends
    if (helper_ != nullptr) {
      ::WaitForSingleObject(helper_, INFINITE);
      ::CloseHandle(helper_);
    }
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 99);
      ::WaitForSingleObject(process_, INFINITE);
      ::CloseHandle(process_);
    }
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
    if (input_ != INVALID_HANDLE_VALUE) ::CloseHandle(input_);
  }

  // Ends the run now, when it is still going; returns whether it was.
  bool Terminate() {
    if (process_ == nullptr) return false;
    const bool running = ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    if (running) ::TerminateProcess(process_, 99);
    ::WaitForSingleObject(process_, INFINITE);
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
    output_ = INVALID_HANDLE_VALUE;
    return running;
  }

  // Starts quenlow_send_ctrl_c.exe on the run's console (see "ownConsole"); returns whether it joined
  // it and is ready for Interrupt.
  bool ReadyToInterrupt() {
    if (process_ == nullptr) return false;
    HelperChild helper;
    if (const DWORD error = StartHelper(kSendCtrlC, {std::to_string(id_)}, CREATE_NO_WINDOW, helper); error != 0) {
      ADD_FAILURE() << "cannot start " << kSendCtrlC << ": " << error;
      return false;
    }
    helper_ = helper.process;
    ask_ = helper.input;
    return helper.answer == 'y';
  }
  // Presses Ctrl+C "times" times in a row through the ready helper, when the run is still going;
  // returns whether it was sent. "refused" receives the helper's error when it was not (the run may
  // have ended in the meantime, which the caller tells apart).
  bool Interrupt(int times, DWORD& refused) {
    refused = 0;
    if (helper_ == nullptr) return false;
    const bool running = ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    DWORD written = 0;
    const std::string presses(static_cast<std::size_t>(times), 'x');
    if (running) ::WriteFile(ask_, presses.data(), static_cast<DWORD>(presses.size()), &written, nullptr);
    ::CloseHandle(ask_);
    ask_ = nullptr;
    ::WaitForSingleObject(helper_, INFINITE);
    DWORD code = 255;
    ::GetExitCodeProcess(helper_, &code);
    ::CloseHandle(helper_);
    helper_ = nullptr;
    if (!running) return false;
    refused = code;
    return code == 0;
  }

  // Waits for the run's end; returns its exit code. Its output can be read then.
  // A run still going after "limitMs" is ended; "stuck" then says so, and without it the test fails.
  DWORD Wait(DWORD limitMs = 120'000, bool* stuck = nullptr) {
    if (process_ == nullptr) return 255;
    if (stuck != nullptr) *stuck = false;
    if (::WaitForSingleObject(process_, limitMs) == WAIT_TIMEOUT) {
      if (stuck != nullptr) {
        *stuck = true;
      } else {
        ADD_FAILURE() << "quenlow-cli.exe did not end within " << limitMs / 1000 << " s";
      }
      ::TerminateProcess(process_, 99);
      ::WaitForSingleObject(process_, INFINITE);
    }
    DWORD code = 255;
    ::GetExitCodeProcess(process_, &code);
    if (output_ != INVALID_HANDLE_VALUE) ::CloseHandle(output_);
    output_ = INVALID_HANDLE_VALUE;
    return code;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE helper_ = nullptr;  // quenlow_send_ctrl_c.exe, ready
  HANDLE ask_ = nullptr;     // its stdin
};

// Waits "microseconds" with the precision of the performance counter (Sleep counts milliseconds).
void Pause(std::uint64_t microseconds) {
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  const auto ticks = static_cast<LONGLONG>(microseconds * static_cast<std::uint64_t>(frequency.QuadPart) / 1'000'000);
  if (microseconds > 2000) ::Sleep(static_cast<DWORD>(microseconds / 1000 - 1));
  do {
    ::QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < ticks);
}

// Whether this is Wine (its ntdll exports wine_get_version).
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::uint64_t MicrosecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER frequency, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart - start.QuadPart) * 1'000'000 /
         static_cast<std::uint64_t>(frequency.QuadPart);
}

class WinCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::GetFileAttributesA(kCli.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no " << kCli;
    std::mt19937 rng(20240606);
    for (int i = 0; i < kFiles; ++i) {
      const std::size_t size = 1'000'000 + static_cast<std::size_t>(i * 37 % 11) * 100'000;  // 1 to 2 MB
      files_.push_back(MakeSourceFile(i, size, rng));
      pristine_.Write(files_.back().name, files_.back().original);
    }
    project_.Write("crash.hpj", ProjectListing(files_));
  }

  std::string ProjectPath() const { return project_ / "crash.hpj"; }
  std::string BackupOf(const SourceFile& file) const {
    return project_ / (file.name.substr(0, file.name.rfind('.')) + ".rtk");
  }

  // Puts every listed file back as it was before any repair and removes backups and leftovers. The
  // files are hard links to the pristine copies: a repair that wrote into the file it replaces would
  // show as a changed original later.
  void Restore() {
    for (const std::string& name : project_.List()) {
      if (name != "crash.hpj") {
        ASSERT_TRUE(::DeleteFileA((project_ / name).c_str())) << name;
      }
    }
    for (const SourceFile& file : files_) {
      ASSERT_TRUE(::CreateHardLinkA((project_ / file.name).c_str(), (pristine_ / file.name).c_str(), nullptr))
          << file.name << ": " << ::GetLastError();
    }
  }

  struct State {
    int repaired = 0;   // listed files holding their repaired content
    int leftovers = 0;  // entries other than the project, the listed files and their backups
  };

  // Checks what a run, ended or not, must leave; "context" names the moment in failure messages.
  State Check(const std::string& context) {
    State state;
    std::vector<std::string> known{"crash.hpj"};
    for (const SourceFile& file : files_) {
      const std::string path = project_ / file.name;
      const std::string backup = BackupOf(file);
      known.push_back(file.name);
      known.push_back(backup.substr(project_.path().size()));
      const DWORD attributes = ::GetFileAttributesA(path.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ADD_FAILURE() << context << ": " << file.name << " is missing";
        continue;
      }
      const std::string content = ReadBytes(path);
      const bool isOriginal = content == file.original;
      const bool isRepaired = content == file.repaired;
      EXPECT_TRUE(isOriginal || isRepaired)
          << context << ": " << file.name << " holds " << content.size() << " bytes that are neither its original ("
          << file.original.size() << ") nor its repaired content (" << file.repaired.size() << ")";
      if (isRepaired) ++state.repaired;
      if (Exists(backup)) {
        EXPECT_TRUE(ReadBytes(backup) == file.original)
            << context << ": the backup of " << file.name << " does not hold the original";
      } else {
        EXPECT_FALSE(isRepaired) << context << ": " << file.name << " was replaced without a backup";
      }
    }
    for (const std::string& name : project_.List()) {
      if (std::find(known.begin(), known.end(), name) == known.end()) ++state.leftovers;
    }
    return state;
  }

  // A normal --restore must put back every original from whatever state an ended one left.
  void CompleteRestoreAndCheck(const std::string& context) {
    CliRun run("--quiet --restore \"" + ProjectPath() + "\"", log_ / "restore.txt");
    const DWORD code = run.Wait();
    ASSERT_EQ(code, 0u) << context << ": the completing restore failed: " << ReadBytes(log_ / "restore.txt");
    EXPECT_EQ(Check(context + ", restored").repaired, 0) << context;
    for (const SourceFile& file : files_) {
      EXPECT_FALSE(Exists(BackupOf(file))) << context << ": the backup of " << file.name << " is left";
    }
  }

  // A normal run must complete the repair from whatever state an ended run left.
  void CompleteAndCheck(const std::string& context) {
    CliRun run("--quiet \"" + ProjectPath() + "\"", log_ / "complete.txt");
    const DWORD code = run.Wait();
    ASSERT_EQ(code, 0u) << context << ": the completing run failed: " << ReadBytes(log_ / "complete.txt");
    EXPECT_EQ(Check(context + ", completed").repaired, kFiles) << context;
  }

  TempDir project_;
  TempDir pristine_;
  TempDir log_;
  std::vector<SourceFile> files_;
};

TEST_F(WinCrashTest, TerminatedAtRandomMomentsLosesNothing) {
  // How long an undisturbed first repair takes here: where the ends fall.
  ASSERT_NO_FATAL_FAILURE(Restore());
  LARGE_INTEGER begin;
  ::QueryPerformanceCounter(&begin);
  ASSERT_NO_FATAL_FAILURE(CompleteAndCheck("undisturbed run"));
  const std::uint64_t fullRun = MicrosecondsSince(begin);
  ::QueryPerformanceCounter(&begin);
  ASSERT_NO_FATAL_FAILURE(CompleteRestoreAndCheck("undisturbed restore"));
  const std::uint64_t restoreRun = MicrosecondsSince(begin);
  ASSERT_NO_FATAL_FAILURE(CompleteAndCheck("undisturbed run after the restore"));
  // Four kinds of trial, in turn: 0, the first repair of the untouched project; 1, a run over what
  // the previous one left, completed afterwards; 2, a run over the completed project, where every
  // file is rewritten over an existing backup; 3, a --restore of the completed project, completed
  // by a restore and then repaired again. A kind's range shrinks after a run that ended before it
  // was terminated and grows after one that was caught running.
  double range[4] = {static_cast<double>(fullRun), static_cast<double>(fullRun), static_cast<double>(fullRun),
                     static_cast<double>(restoreRun)};
  std::mt19937_64 rng(6);
  int endedRunning = 0;
  int partial = 0;
  int leftovers = 0;
  int trials = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    ++trials;
    const int kind = trial % 4;
    if (kind == 0) {
      ASSERT_NO_FATAL_FAILURE(Restore());
    }
    const std::string context = "trial " + std::to_string(trial) + " (kind " + std::to_string(kind) + ")";
    {
      CliRun run(std::string(kind == 3 ? "--quiet --restore" : "--quiet") + " \"" + ProjectPath() + "\"",
                 log_ / "trial.txt");
      Pause(rng() % (static_cast<std::uint64_t>(range[kind]) + 1));
      if (run.Terminate()) {
        ++endedRunning;
        range[kind] *= 1.1;
      } else {
        range[kind] *= 0.7;
        EXPECT_EQ(run.Wait(), 0u) << context << ": " << ReadBytes(log_ / "trial.txt");
      }
    }
    const State state = Check(context + ", after TerminateProcess");
    if (kind != 2 && state.repaired > 0 && state.repaired < kFiles) ++partial;
    leftovers += state.leftovers;
    if (kind == 1) {
      ASSERT_NO_FATAL_FAILURE(CompleteAndCheck(context));
    }
    if (kind == 3) {
      ASSERT_NO_FATAL_FAILURE(CompleteRestoreAndCheck(context));
      ASSERT_NO_FATAL_FAILURE(CompleteAndCheck(context + ", restored"));
    }
    if (HasFailure()) break;
  }
  std::printf(
      "[ figures  ] %d trials, %d ended while the run was going, %d left a partly repaired project; "
      "undisturbed run %llu ms; %d temporary files left behind by ended runs\n",
      trials, endedRunning, partial, static_cast<unsigned long long>(fullRun / 1000), leftovers);
  RecordProperty("ended_mid_run", endedRunning);
  RecordProperty("partly_repaired", partial);
  // The ends must fall inside runs for the checks above to mean anything. The moments adapt to the
  // run's length, but a loaded machine (this test runs beside the others) stretches some runs and
  // not others: a third of the trials is the least that still reaches every step of a run many
  // times over, as in the POSIX crash test. (Seen: an undisturbed run of 1.7 s under load, quicker
  // runs later, 20 of 48 ends inside a run.)
  EXPECT_GE(endedRunning, trials / 3) << "too few runs were ended while they were going";
}

// Ctrl+C (as Ctrl+Break, or the console closing) pressed at random moments of runs of four jobs,
// once or twice in a row (a second event while the first one's cleanup runs): each job's temporary
// file is removed before the run ends with the status the event ends it with, and every file holds
// its original or its whole repaired content.
// Under Wine a process that ends itself while its other threads are busy now and then never ends:
// its last thread waits for ever on a lock inside Wine's own NtTerminateProcess (seen in gdb: a
// signal handled at the end of that call), the other threads gone. There a run still going 20 s
// after the event is ended by the test and counted apart; that it left no temporary file shows that
// the cleanup had run (a run ended from outside before it leaves them, as the test above shows).
TEST_F(WinCrashTest, AConsoleEventMidRunLeavesNoTemporaryFile) {
  ASSERT_NO_FATAL_FAILURE(Restore());
  const std::string arguments = "--quiet --jobs 4 \"" + ProjectPath() + "\"";
  // How long a run goes on once the helper is ready: where the events fall.
  std::uint64_t fullRun = 0;
  {
    CliRun run(arguments, log_ / "undisturbed.txt", /*ownConsole=*/true);
    QUENLOW_REQUIRE(run.ReadyToInterrupt(), "quenlow_send_ctrl_c.exe cannot join the console of quenlow-cli.exe");
    LARGE_INTEGER begin;
    ::QueryPerformanceCounter(&begin);
    ASSERT_EQ(run.Wait(), 0u) << ReadBytes(log_ / "undisturbed.txt");
    fullRun = MicrosecondsSince(begin);
  }
  double range = static_cast<double>(fullRun);
  std::mt19937_64 rng(19);
  constexpr int kEvents = 12;
  int interrupted = 0;
  int refusals = 0;
  int stuckInWine = 0;
  DWORD lastRefusal = 0;
  for (int trial = 0; trial < kEvents; ++trial) {
    ASSERT_NO_FATAL_FAILURE(Restore());
    const std::string context = "trial " + std::to_string(trial);
    DWORD code = 0;
    bool sent = false;
    DWORD refused = 0;
    {
      CliRun run(arguments, log_ / "trial.txt", /*ownConsole=*/true);
      const bool ready = run.ReadyToInterrupt();
      Pause(rng() % (static_cast<std::uint64_t>(range) + 1));
      sent = ready && run.Interrupt(trial % 2 == 0 ? 1 : 2, refused);
      if (!ready) refused = ERROR_INVALID_HANDLE;
      bool stuck = false;
      code = UnderWine() ? run.Wait(20'000, &stuck) : run.Wait();
      if (stuck) {
        ++stuckInWine;
        EXPECT_TRUE(sent) << context << ": a run with no event did not end";
        EXPECT_EQ(Check(context + ", stuck in Wine's end").leftovers, 0) << context << ": a temporary file was left";
        continue;
      }
    }
    if (refused != 0) {
      ++refusals;
      lastRefusal = refused;
    }
    if (sent && code != 0) {
      ++interrupted;
      range *= 1.1;
      EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << context << ": the run must end as the event ends it";
    } else {
      range *= 0.7;
      EXPECT_EQ(code, 0u) << context << ": " << ReadBytes(log_ / "trial.txt");
    }
    EXPECT_EQ(Check(context + ", after Ctrl+C").leftovers, 0) << context << ": a temporary file was left";
    if (HasFailure()) break;
  }
  // A refusal is normal when the run ended just before the helper joined its console; a system that
  // refuses every one sends no console events at all.
  QUENLOW_REQUIRE(refusals < kEvents, "this system sends no console events (quenlow_send_ctrl_c.exe: " << lastRefusal << ")");
  std::printf("[ figures  ] %d of %d console events ended a run of %llu ms; %d could not be sent; %d runs stuck "
              "in Wine's end after their cleanup\n",
              interrupted, kEvents, static_cast<unsigned long long>(fullRun / 1000), refusals, stuckInWine);
  EXPECT_GE(interrupted, kEvents / 2) << "too few events landed while the run was going";
}

}  // namespace
}  // namespace quenlow::testing
