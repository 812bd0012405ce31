// quenlow-cli.exe in a child process on Windows: CreateProcessA with its stdout and stderr going to
// files, stdin from NUL. Under Wine a Windows test process starts a Windows program directly.
#include <windows.h>

#include <stdexcept>

#include "support/cli_child.h"
#include "support/win32_process.h"

namespace quenlow::testing {
namespace {

// What a process ended by TerminateProcess reports as its "signal": the number of SIGKILL, so that
// tests read the same outcome on both systems.
constexpr int kKilled = 9;

HANDLE OpenInherited(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string CurrentFolder() {
  char buffer[MAX_PATH + 1];
  const DWORD length = ::GetCurrentDirectoryA(sizeof buffer, buffer);
  return length > 0 && length <= MAX_PATH ? std::string(buffer, length) : std::string();
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::function<bool()>& prepare) {
  // The output files exist before the child does, so that a child killed at once leaves them empty.
  const HANDLE out = OpenInherited(output_ / "out", GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = OpenInherited(output_ / "err", GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE in = OpenInherited("NUL", GENERIC_READ, OPEN_EXISTING);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot create the output files in " + output_.path());
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  const std::string program = BuiltProgram(QUENLOW_CLI);
  std::string commandLine = CommandLine(program, args);

  const std::string folder = CurrentFolder();
  const bool prepared = !prepare || prepare();
  const DWORD error = prepared ? StartProcess(program, commandLine, 0, startup, child) : 0;
  const bool started = prepared && error == 0;
  if (!folder.empty()) ::SetCurrentDirectoryA(folder.c_str());
  ::CloseHandle(out);
  ::CloseHandle(err);
  ::CloseHandle(in);
  if (!prepared) return;  // Collect reports 127
  if (!started) throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
  ::CloseHandle(child.hThread);
  process_ = child.hProcess;
  pid_ = static_cast<pid_t>(child.dwProcessId);
}

CliProcess::~CliProcess() {
  if (process_ != nullptr) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
  }
}

// "waitStatus": the exit code (a crash shows as its exception code, 0xC0000005 and the like).
CliOutcome CliProcess::Collect(int waitStatus, bool timedOut) {
  if (process_ != nullptr) ::CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
  CliOutcome outcome;
  outcome.timedOut = timedOut;
  outcome.exited = !terminated_;
  if (outcome.exited) outcome.status = waitStatus;
  if (!outcome.exited) outcome.signal = kKilled;
  outcome.out = ReadBytes(output_ / "out");
  outcome.err = ReadBytes(output_ / "err");
  return outcome;
}

CliOutcome CliProcess::Finish(unsigned long waitMs, bool timedOut) {
  if (process_ == nullptr) return Collect(127, false);
  if (::WaitForSingleObject(process_, waitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return Collect(static_cast<int>(code), false);
  }
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, INFINITE);
  terminated_ = true;
  return Collect(-1, timedOut);
}

CliOutcome CliProcess::Wait(std::chrono::milliseconds timeout) {
  return Finish(static_cast<unsigned long>(timeout.count()), true);
}

CliOutcome CliProcess::Kill() { return Finish(0, false); }

CliOutcome RunCli(const std::vector<std::string>& args, const std::function<bool()>& prepare,
                  std::chrono::milliseconds timeout) {
  CliProcess process(args, prepare);
  return process.Wait(timeout);
}

}  // namespace quenlow::testing
