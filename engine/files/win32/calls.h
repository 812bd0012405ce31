// The Win32 calls of the Windows file layer (file_io.cpp), gathered in one table that a test can
// replace, in the shape of the POSIX layer's (posix/calls.h).
//
// file_io.cpp makes every call that touches a file or a folder through Calls(), which is the
// system's own table unless a test has installed another with ScopedCalls. A test's table can make
// any one call fail as the system can (a full disk, a volume without hard links, a refused move or
// flush) and so reaches each path by which the layer undoes its work.
//
// Each entry takes what the Win32 function of the same name takes, returns what it returns and
// leaves GetLastError() as it does. Names reach them in UTF-16, as wide.h's SystemPath makes them.
#pragma once

#include <windows.h>

#include <aclapi.h>

namespace quenlow::files::win32 {

struct CallTable {
  decltype(&::CreateFileW) CreateFileW;
  decltype(&::ReadFile) ReadFile;
  decltype(&::WriteFile) WriteFile;
  decltype(&::FlushFileBuffers) FlushFileBuffers;
  decltype(&::CloseHandle) CloseHandle;
  decltype(&::GetFileType) GetFileType;
  decltype(&::GetFileInformationByHandle) GetFileInformationByHandle;
  decltype(&::SetFileInformationByHandle) SetFileInformationByHandle;
  decltype(&::GetFileAttributesW) GetFileAttributesW;
  decltype(&::SetFileTime) SetFileTime;
  decltype(&::GetFullPathNameW) GetFullPathNameW;
  decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW;
  decltype(&::CreateHardLinkW) CreateHardLinkW;
  decltype(&::GetSecurityInfo) GetSecurityInfo;
  decltype(&::SetKernelObjectSecurity) SetKernelObjectSecurity;
  decltype(&::MoveFileExW) MoveFileExW;
  decltype(&::DeleteFileW) DeleteFileW;
};

// The system's own calls.
const CallTable& SystemCalls();

// The table in use: SystemCalls() unless a ScopedCalls is alive.
const CallTable& Calls();

// Puts "calls" in use for the object's lifetime; the table that was in use before comes back when
// it goes. For tests: install it while no file operation runs, and keep "calls" alive meanwhile.
class ScopedCalls {
 public:
  explicit ScopedCalls(const CallTable& calls);
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;
  ~ScopedCalls();

 private:
  const CallTable* previous_;
};

}  // namespace quenlow::files::win32
