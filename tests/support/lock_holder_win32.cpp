#include <gtest/gtest.h>
#include <windows.h>

#include "support/lock_holder.h"
#include "support/win32_process.h"

namespace quenlow::testing {

LockHolder::LockHolder(const std::string& path, LockKind) {
  const std::string program = BuiltProgram(QUENLOW_HOLD_OPEN);
  HelperChild helper;
  if (const DWORD error = StartHelper(program, {path}, 0, helper); error != 0) {
    ADD_FAILURE() << "cannot start " << program << " (error " << error << ")";
    return;
  }
  process_ = helper.process;
  release_ = helper.input;
  EXPECT_EQ(helper.answer, 'y') << "the helper could not open " << path << " without sharing";
}

LockHolder::~LockHolder() {
  if (release_ != nullptr) ::CloseHandle(release_);  // the helper's stdin ends: it closes the file
  if (process_ != nullptr) {
    ::WaitForSingleObject(process_, INFINITE);
    ::CloseHandle(process_);
  }
}

}  // namespace quenlow::testing
