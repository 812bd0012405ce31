// The watch of call_watch.h over the Windows layer's table: a failed call returns what the function
// returns on failure, with the last error ERROR_IO_DEVICE.
#include <windows.h>

#include <aclapi.h>

#include <cstdint>
#include <optional>

#include "engine/files/win32/calls.h"
#include "support/call_watch.h"
#include "support/call_watch_state.h"

namespace quenlow::testing {
namespace {

using files::win32::CallTable;
using files::win32::SystemCalls;

std::intptr_t Key(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// True, with the last error set, when the call "call" is the one to fail.
bool Fails(const char* call) {
  if (!watch.FailsNow(call)) return false;
  ::SetLastError(ERROR_IO_DEVICE);
  return true;
}

HANDLE WINAPI WatchedCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (Fails("CreateFileA")) return INVALID_HANDLE_VALUE;
  const HANDLE file = SystemCalls().CreateFileA(name, access, share, security, disposition, flags, templateFile);
  if (file != INVALID_HANDLE_VALUE && disposition == CREATE_NEW) watch.created.insert(Key(file));
  if (file != INVALID_HANDLE_VALUE && disposition == OPEN_EXISTING && access != 0) {
    watch.events.push_back(CallWatch::Event::kOpenExisting);
  }
  return file;
}

BOOL WINAPI WatchedReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED at) {
  return Fails("ReadFile") ? FALSE : SystemCalls().ReadFile(file, data, size, read, at);
}

BOOL WINAPI WatchedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED at) {
  return Fails("WriteFile") ? FALSE : SystemCalls().WriteFile(file, data, size, written, at);
}

BOOL WINAPI WatchedFlush(HANDLE file) {
  if (Fails("FlushFileBuffers")) return FALSE;
  const BOOL ok = SystemCalls().FlushFileBuffers(file);
  if (ok != FALSE && watch.created.count(Key(file)) != 0) watch.events.push_back(CallWatch::Event::kFlushNew);
  return ok;
}

BOOL WINAPI WatchedClose(HANDLE file) {
  watch.created.erase(Key(file));
  const BOOL ok = SystemCalls().CloseHandle(file);
  return Fails("CloseHandle") ? FALSE : ok;
}

DWORD WINAPI WatchedGetFileType(HANDLE file) {
  return Fails("GetFileType") ? FILE_TYPE_UNKNOWN : SystemCalls().GetFileType(file);
}

BOOL WINAPI WatchedGetInformation(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  return Fails("GetFileInformationByHandle") ? FALSE : SystemCalls().GetFileInformationByHandle(file, info);
}

BOOL WINAPI WatchedSetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size) {
  return Fails("SetFileInformationByHandle") ? FALSE : SystemCalls().SetFileInformationByHandle(file, kind, info, size);
}

DWORD WINAPI WatchedGetAttributes(LPCSTR name) {
  return Fails("GetFileAttributesA") ? INVALID_FILE_ATTRIBUTES : SystemCalls().GetFileAttributesA(name);
}

BOOL WINAPI WatchedSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed, const FILETIME* written) {
  return Fails("SetFileTime") ? FALSE : SystemCalls().SetFileTime(file, created, accessed, written);
}

DWORD WINAPI WatchedFullPathA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* part) {
  return Fails("GetFullPathNameA") ? 0 : SystemCalls().GetFullPathNameA(name, size, buffer, part);
}

DWORD WINAPI WatchedFinalPath(HANDLE file, LPSTR buffer, DWORD size, DWORD flags) {
  return Fails("GetFinalPathNameByHandleA") ? 0 : SystemCalls().GetFinalPathNameByHandleA(file, buffer, size, flags);
}

DWORD WINAPI WatchedFullPath(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part) {
  return Fails("GetFullPathNameW") ? 0 : SystemCalls().GetFullPathNameW(name, size, buffer, part);
}

BOOL WINAPI WatchedLink(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security) {
  return Fails("CreateHardLinkA") ? FALSE : SystemCalls().CreateHardLinkA(link, existing, security);
}

DWORD WINAPI WatchedGetSecurity(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID* owner, PSID* group,
                                PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (watch.FailsNow("GetSecurityInfo")) return ERROR_IO_DEVICE;
  return SystemCalls().GetSecurityInfo(file, type, which, owner, group, dacl, sacl, descriptor);
}

BOOL WINAPI WatchedSetSecurity(HANDLE file, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor) {
  return Fails("SetKernelObjectSecurity") ? FALSE : SystemCalls().SetKernelObjectSecurity(file, which, descriptor);
}

BOOL WINAPI WatchedMove(LPCSTR from, LPCSTR to, DWORD flags) {
  if (Fails("MoveFileExA")) return FALSE;
  const BOOL ok = SystemCalls().MoveFileExA(from, to, flags);
  if (ok != FALSE && (flags & MOVEFILE_REPLACE_EXISTING) != 0) watch.events.push_back(CallWatch::Event::kReplace);
  return ok;
}

BOOL WINAPI WatchedDelete(LPCSTR name) { return Fails("DeleteFileA") ? FALSE : SystemCalls().DeleteFileA(name); }

const CallTable kWatched = {
    .CreateFileA = &WatchedCreateFile,
    .ReadFile = &WatchedReadFile,
    .WriteFile = &WatchedWriteFile,
    .FlushFileBuffers = &WatchedFlush,
    .CloseHandle = &WatchedClose,
    .GetFileType = &WatchedGetFileType,
    .GetFileInformationByHandle = &WatchedGetInformation,
    .SetFileInformationByHandle = &WatchedSetInformation,
    .GetFileAttributesA = &WatchedGetAttributes,
    .SetFileTime = &WatchedSetFileTime,
    .GetFullPathNameA = &WatchedFullPathA,
    .GetFullPathNameW = &WatchedFullPath,
    .GetFinalPathNameByHandleA = &WatchedFinalPath,
    .CreateHardLinkA = &WatchedLink,
    .GetSecurityInfo = &WatchedGetSecurity,
    .SetKernelObjectSecurity = &WatchedSetSecurity,
    .MoveFileExA = &WatchedMove,
    .DeleteFileA = &WatchedDelete,
};

std::optional<files::win32::ScopedCalls> installed;

}  // namespace

void InstallWatchedCalls() { installed.emplace(kWatched); }

void RemoveWatchedCalls() { installed.reset(); }

}  // namespace quenlow::testing
