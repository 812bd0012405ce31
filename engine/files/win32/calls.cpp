#include "engine/files/win32/calls.h"

#include <atomic>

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

std::atomic<const CallTable*> active{&kSystem};

}  // namespace

const CallTable& SystemCalls() { return kSystem; }

const CallTable& Calls() { return *active.load(std::memory_order_acquire); }

ScopedCalls::ScopedCalls(const CallTable& calls) : previous_(active.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedCalls::~ScopedCalls() { active.store(previous_, std::memory_order_release); }

}  // namespace quenlow::files::win32
