// quenlow-cli.exe writing into a pipe whose reader has gone ends quietly with status 2, whichever
// error the system gives for it (ERROR_NO_DATA and ERROR_BROKEN_PIPE on Windows, also
// ERROR_PIPE_NOT_CONNECTED under Wine).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/win32_process.h"

namespace quenlow::testing {
namespace {

// The reader goes away before the first line, or after the first bytes of a long listing.
class ClosedPipe : public ::testing::TestWithParam<bool> {};

TEST_P(ClosedPipe, EndsTheRunQuietlyWithStatus2) {
  const bool readFirst = GetParam();
  const TempDir dir;
  const std::string err = dir / "err";
  std::string project = "[FILES]\r\n";
  for (int i = 0; i < 20000; ++i) project += "file" + std::to_string(i) + ".rtf\r\n";
  const std::string hpj = dir.Write("long.hpj", project);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  if (!readFirst) ::CloseHandle(readEnd);
  const HANDLE errFile = ::CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  0, nullptr);
  ASSERT_NE(errFile, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = writeEnd;
  startup.hStdError = errFile;
  const std::string program = BuiltProgram(QUENLOW_CLI);
  std::string commandLine = CommandLine(program, {"--list", hpj});
  PROCESS_INFORMATION child{};
  const bool started = StartProcess(program, commandLine, 0, startup, child) == 0;
  ::CloseHandle(writeEnd);
  ::CloseHandle(errFile);
  ::CloseHandle(in);
  ASSERT_TRUE(started);
  if (readFirst) {
    char first[16];
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(readEnd, first, sizeof first, &got, nullptr));
    ::CloseHandle(readEnd);
  }
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  EXPECT_EQ(status, 2u);
  EXPECT_EQ(ReadBytes(err), "") << "a closed pipe is no failure to report";
}

INSTANTIATE_TEST_SUITE_P(Reader, ClosedPipe, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "GoneAfterTheFirstBytes" : "GoneBeforeTheFirstLine";
                         });

}  // namespace
}  // namespace quenlow::testing
