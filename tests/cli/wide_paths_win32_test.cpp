// quenlow-cli.exe given a project whose folder is outside the ANSI code page or longer than
// MAX_PATH, on its wide command line (CreateProcessW), as cmd passes it: named directly and as a
// pattern that the program expands itself. The files are repaired, and a message names the path
// whole, in UTF-8 when written into a file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/wide_files.h"
#include "support/win32_process.h"

namespace quenlow::testing {
namespace {

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar fails on a source length of 0, so empty text returns before the call.
  if (utf8.empty()) return {};
  // With a null buffer the call only returns the length needed in UTF-16 units. The byte count is
  // passed explicitly, so no terminator is counted: the 5 bytes of "caf\xC3\xA9" give 4.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

struct Outcome {
  // Stays in place when the program could not be started, so it matches neither 0 nor 2, the
  // statuses expected below.
  DWORD status = 0xFFFFFFFF;
  std::string out, err;
};

// Runs quenlow-cli.exe with "args" (UTF-8), its stdout and stderr into files of "dir".
Outcome RunCli(const WideDir& dir, const std::vector<std::string>& args) {
  const std::string program = BuiltProgram(QUENLOW_CLI);
  std::wstring commandLine = L"\"" + Wide(program) + L"\"";
  // Quotes keep an argument with spaces whole. Nothing is escaped, so an argument must not hold a
  // quote or end in a backslash.
  for (const std::string& arg : args) commandLine += L" \"" + Wide(arg) + L"\"";
  // TRUE makes the handles opened with it inheritable; without it the child could not write
  // through them.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::string outPath = dir.Write("out.txt", "");
  const std::string errPath = dir.Write("err.txt", "");
  const auto open = [&](const std::string& path) {
    // The prefix lifts the MAX_PATH limit but needs a full path with backslashes. OPEN_EXISTING
    // relies on both files having been written above.
    return ::CreateFileW(Wide("\\\\?\\" + path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = open(outPath);
  const HANDLE err = open(errPath);
  const HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  // CreateProcessW may change the command line in place, so it gets a writable buffer.
  const bool started = ::CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &child) != FALSE;
  // The child holds its own inherited copies, so these are closed whether or not it started.
  for (HANDLE h : {out, err, in}) ::CloseHandle(h);
  Outcome outcome;
  EXPECT_TRUE(started) << program;
  if (!started) return outcome;
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  ::GetExitCodeProcess(child.hProcess, &outcome.status);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  // Read only after the wait, when the child has finished writing.
  outcome.out = ReadWide(outPath).value_or("");
  outcome.err = ReadWide(errPath).value_or("");
  return outcome;
}

const std::string kOld = "{\\rtf1 {\\*\\footnote x}}";
const std::string kNew = "{\\rtf1 {\\footnote x}}";

TEST(WideProjectPaths, AreRepairedAndNamedWholeInMessages) {
  const struct {
    const char* what;
    bool greek, longPath;
  } cases[] = {{"Greek folder", true, false}, {"long folder", false, true}, {"Greek and long", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool pattern : {false, true}) {
      SCOPED_TRACE(pattern ? "as *.hpj" : "by its name");
      const WideDir dir(c.greek, c.longPath);
      // The project names the file with the single byte E9, while its name on disk is given in
      // UTF-8 as C3 A9; both must lead to the same file.
      dir.Write("p.hpj", "[FILES]\r\na.rtf\r\ncaf\xE9.rtf\r\n");
      dir.Write("a.rtf", kOld);
      dir.Write("caf\xC3\xA9.rtf", kOld);
      const Outcome repaired = RunCli(dir, {"--jobs", "1", dir.path() + (pattern ? "*.hpj" : "p.hpj")});
      EXPECT_EQ(repaired.status, 0u) << repaired.out << repaired.err;
      EXPECT_EQ(ReadWide(dir.path() + "a.rtf"), kNew);
      EXPECT_EQ(ReadWide(dir.path() + "a.rtk"), kOld);
      EXPECT_EQ(ReadWide(dir.path() + "caf\xC3\xA9.rtf"), kNew);
      EXPECT_EQ(ReadWide(dir.path() + "caf\xC3\xA9.rtk"), kOld);

      // Written only after the first run, since "*.hpj" would have matched this project too.
      dir.Write("q.hpj", "[FILES]\r\nmissing.rtf\r\n");
      const Outcome missing = RunCli(dir, {dir.path() + "q.hpj"});
      EXPECT_EQ(missing.status, 2u);
      EXPECT_NE(missing.err.find("Cannot open file " + dir.path() + "missing.rtf"), std::string::npos) << missing.err;
    }
  }
}

}  // namespace
}  // namespace quenlow::testing
