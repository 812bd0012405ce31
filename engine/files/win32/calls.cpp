#include "engine/files/win32/calls.h"

namespace quenlow::files::win32 {
namespace {

const CallTable kSystem = {
    .CreateFileA = ::CreateFileA,
    .ReadFile = ::ReadFile,
    .WriteFile = ::WriteFile,
    .FlushFileBuffers = ::FlushFileBuffers,
    .CloseHandle = ::CloseHandle,
    .GetFileType = ::GetFileType,
    .GetFileInformationByHandle = ::GetFileInformationByHandle,
    .SetFileInformationByHandle = ::SetFileInformationByHandle,
    .GetFileAttributesA = ::GetFileAttributesA,
    .SetFileTime = ::SetFileTime,
    .GetFullPathNameA = ::GetFullPathNameA,
    .GetFullPathNameW = ::GetFullPathNameW,
    .GetFinalPathNameByHandleA = ::GetFinalPathNameByHandleA,
    .CreateHardLinkA = ::CreateHardLinkA,
    .GetSecurityInfo = ::GetSecurityInfo,
    .SetKernelObjectSecurity = ::SetKernelObjectSecurity,
    .MoveFileExA = ::MoveFileExA,
    .DeleteFileA = ::DeleteFileA,
};

}  // namespace

constinit CallsInUse<CallTable> callsInUse{kSystem};

}  // namespace quenlow::files::win32
