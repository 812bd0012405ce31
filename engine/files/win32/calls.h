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

#include "engine/files/call_table.h"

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

// Which table is in use (calls.cpp); the functions below say it for this system's table.
extern CallsInUse<CallTable> callsInUse;

// The system's own calls.
inline const CallTable& SystemCalls() { return callsInUse.System(); }

// The table in use: SystemCalls() unless a ScopedCalls is alive.
inline const CallTable& Calls() { return callsInUse.Active(); }

// Puts a table in use for the object's lifetime (ScopedCallTable).
using ScopedCalls = ScopedCallTable<CallTable, callsInUse>;

}  // namespace quenlow::files::win32
