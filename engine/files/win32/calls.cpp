#include "engine/files/win32/calls.h"

#include <atomic>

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

std::atomic<const CallTable*> active{&kSystem};

}  // namespace

const CallTable& SystemCalls() { return kSystem; }

const CallTable& Calls() { return *active.load(std::memory_order_acquire); }

ScopedCalls::ScopedCalls(const CallTable& calls) : previous_(active.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedCalls::~ScopedCalls() { active.store(previous_, std::memory_order_release); }

}  // namespace quenlow::files::win32
