// Whether quenlow-cli.exe's stdout and stderr are one console, which decides whether a line on
// stdout clears the progress bar on stderr. The test process makes a console of its own; under
// Wine that needs a display, so the test runs on the virtual display of the window tests.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/terminal.h"
#include "support/temp_dir.h"

namespace quenlow::cli {
namespace {

TEST(CliConsole, OneTerminalOnlyWhereBothStreamsAreTheConsole) {
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole()) << "no console: " << ::GetLastError();
  const HANDLE console = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  DWORD mode = 0;
  ASSERT_TRUE(::GetConsoleMode(console, &mode)) << "the console is no console here";
  const testing::TempDir dir;
  const HANDLE file = ::CreateFileA((dir / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE readEnd = nullptr, pipe = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &pipe, nullptr, 0));
  const HANDLE savedOut = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE savedErr = ::GetStdHandle(STD_ERROR_HANDLE);
  const struct {
    const char* what;
    HANDLE out, err;
    bool one;
  } cases[] = {{"both on the console", console, console, true},
               {"stdout in a file", file, console, false},
               {"stdout into a pipe", pipe, console, false},
               {"stderr in a file", console, file, false},
               {"both in a file", file, file, false},
               {"no stdout", nullptr, console, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::SetStdHandle(STD_OUTPUT_HANDLE, c.out);
    ::SetStdHandle(STD_ERROR_HANDLE, c.err);
    const bool one = OneTerminal();
    const bool errTerminal = IsTerminal(Stream::Err);
    ::SetStdHandle(STD_OUTPUT_HANDLE, savedOut);
    ::SetStdHandle(STD_ERROR_HANDLE, savedErr);
    EXPECT_EQ(one, c.one);
    EXPECT_EQ(errTerminal, c.err == console) << "the bar is drawn where stderr is the console";
  }
  ::CloseHandle(readEnd);
  ::CloseHandle(pipe);
  ::CloseHandle(file);
  ::CloseHandle(console);
  ::FreeConsole();
}

}  // namespace
}  // namespace quenlow::cli
