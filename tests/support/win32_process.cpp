#include "support/win32_process.h"

namespace quenlow::testing {
namespace {

void AppendArgument(std::string& line, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each is doubled and the quote escaped.
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');  // before the closing quote
  line += '"';
}

}  // namespace

std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line;
  AppendArgument(line, program);
  for (const std::string& arg : args) {
    line += ' ';
    AppendArgument(line, arg);
  }
  return line;
}

std::string BuiltProgram(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  return !path.empty() && path.front() == '/' ? "Z:" + native : native;
}

DWORD StartProcess(const std::string& program, std::string& commandLine, DWORD flags, STARTUPINFOA& startup,
                   PROCESS_INFORMATION& child) {
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    if (::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                         &startup, &child) != FALSE) {
      return 0;
    }
    error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  return error;
}

DWORD StartHelper(const std::string& program, const std::vector<std::string>& args, DWORD flags, HelperChild& child) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE answerRead = nullptr;
  HANDLE answerWrite = nullptr;
  HANDLE inputRead = nullptr;
  HANDLE inputWrite = nullptr;
  if (!::CreatePipe(&answerRead, &answerWrite, &inherit, 0)) return ::GetLastError();
  if (!::CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(answerRead);
    ::CloseHandle(answerWrite);
    return error;
  }
  // The child inherits only its ends.
  ::SetHandleInformation(answerRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = answerWrite;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  std::string commandLine = CommandLine(program, args);
  const DWORD error = StartProcess(program, commandLine, flags, startup, started);
  ::CloseHandle(answerWrite);
  ::CloseHandle(inputRead);
  if (error != 0) {
    ::CloseHandle(answerRead);
    ::CloseHandle(inputWrite);
    return error;
  }
  ::CloseHandle(started.hThread);
  child.process = started.hProcess;
  child.input = inputWrite;
  DWORD got = 0;
  char answer = 0;
  child.answer = ::ReadFile(answerRead, &answer, 1, &got, nullptr) && got == 1 ? answer : 0;
  ::CloseHandle(answerRead);
  return 0;
}

}  // namespace quenlow::testing
