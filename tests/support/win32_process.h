// Test support on Windows: starting a program with CreateProcessA.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quenlow::testing {

// The command line that hands "args" to a program's main() unchanged: each argument in double
// quotes when it holds a blank, a tab or a quote or is empty, with backslashes doubled before a quote
// (the rules by which the C runtime splits a command line).
std::string CommandLine(const std::string& program, const std::vector<std::string>& args);

// A program path as the build names it, as this process can use it: a cross build's host path
// ("/home/x/build/cli/quenlow-cli.exe") is the host's root on Wine's drive Z:
// ("Z:\home\x\build\cli\quenlow-cli.exe"); forward slashes become backslashes.
std::string BuiltProgram(const std::string& path);

// CreateProcessA of "program" with "commandLine", the handles inherited and "flags"; 0 when the child
// started, else the error. Wine's server, when the machine is very busy, now and then refuses a start
// with an internal error that the next try does not meet: such a start is tried again, a few times.
DWORD StartProcess(const std::string& program, std::string& commandLine, DWORD flags, STARTUPINFOA& startup,
                   PROCESS_INFORMATION& child);

// A helper program started with StartProcess, its stdin and stdout pipes to this process (its
// stderr this process's), and the first byte it wrote: how the test helpers say they are ready.
struct HelperChild {
  HANDLE process = nullptr;  // to wait for and close
  HANDLE input = nullptr;    // the write end of its stdin: closing it ends the helper's input
  char answer = 0;           // 0 when it wrote nothing
};

// Starts "program" with "args" (and "flags") as a HelperChild and reads its first byte; 0 when it
// started, else the error (and nothing is left open).
DWORD StartHelper(const std::string& program, const std::vector<std::string>& args, DWORD flags, HelperChild& child);

}  // namespace quenlow::testing
