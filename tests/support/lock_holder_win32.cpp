#include <gtest/gtest.h>
#include <windows.h>

#include "support/lock_holder.h"
#include "support/win32_process.h"

namespace quenlow::testing {

LockHolder::LockHolder(const std::string& path, LockKind) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE answerRead = nullptr;
  HANDLE answerWrite = nullptr;
  HANDLE holdRead = nullptr;
  HANDLE holdWrite = nullptr;
  if (!::CreatePipe(&answerRead, &answerWrite, &inherit, 0) || !::CreatePipe(&holdRead, &holdWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return;
  }
  // The child inherits only its ends.
  ::SetHandleInformation(answerRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(holdWrite, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = holdRead;
  startup.hStdOutput = answerWrite;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  const std::string program = BuiltProgram(QUENLOW_HOLD_OPEN);
  std::string commandLine = CommandLine(program, {path});
  const DWORD error = StartProcess(program, commandLine, 0, startup, child);
  ::CloseHandle(answerWrite);
  ::CloseHandle(holdRead);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << program << " (error " << error << ")";
    ::CloseHandle(answerRead);
    ::CloseHandle(holdWrite);
    return;
  }
  ::CloseHandle(child.hThread);
  process_ = child.hProcess;
  release_ = holdWrite;
  char answer = 'n';
  DWORD got = 0;
  ::ReadFile(answerRead, &answer, 1, &got, nullptr);
  ::CloseHandle(answerRead);
  EXPECT_EQ(answer, 'y') << "the helper could not open " << path << " without sharing";
}

LockHolder::~LockHolder() {
  if (release_ != nullptr) ::CloseHandle(release_);  // the helper's stdin ends: it closes the file
  if (process_ != nullptr) {
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
  }
}

}  // namespace quenlow::testing
