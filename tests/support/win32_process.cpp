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

}  // namespace quenlow::testing
