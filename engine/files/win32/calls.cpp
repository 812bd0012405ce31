#include "engine/files/win32/calls.h"

namespace quenlow::files::win32 {
namespace {

const CallTable kSystem = {
    .CreateFileW = ::CreateFileW,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .FlushFileBuffers = ::FlushFileBuffers,
    .CloseHandle = ::CloseHandle,
    .GetFileType = ::GetFileType,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .GetFileAttributesW = ::GetFileAttributesW,
    .SetFileTime = ::SetFileTime,
    .GetFullPathNameW = ::GetFullPathNameW,
    .GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW,
    .CreateHardLinkW = ::CreateHardLinkW,
    .GetSecurityInfo = ::GetSecurityInfo,
    .SetKernelObjectSecurity = ::SetKernelObjectSecurity,
    .MoveFileExW = ::MoveFileExW,
    .DeleteFileW = ::DeleteFileW,
};

}  // namespace

constinit CallsInUse<CallTable> callsInUse{kSystem};

}  // namespace quenlow::files::win32
