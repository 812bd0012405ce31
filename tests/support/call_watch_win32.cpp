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

HANDLE WINAPI WatchedCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (Fails("CreateFileW")) return INVALID_HANDLE_VALUE;
  const HANDLE file = SystemCalls().CreateFileW(name, access, share, security, disposition, flags, templateFile);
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

DWORD WINAPI WatchedGetAttributes(LPCWSTR name) {
  return Fails("GetFileAttributesW") ? INVALID_FILE_ATTRIBUTES : SystemCalls().GetFileAttributesW(name);
}

BOOL WINAPI WatchedSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed, const FILETIME* written) {
  return Fails("SetFileTime") ? FALSE : SystemCalls().SetFileTime(file, created, accessed, written);
}

DWORD WINAPI WatchedFinalPath(HANDLE file, LPWSTR buffer, DWORD size, DWORD flags) {
  return Fails("GetFinalPathNameByHandleW") ? 0 : SystemCalls().GetFinalPathNameByHandleW(file, buffer, size, flags);
}

DWORD WINAPI WatchedFullPath(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* part) {
  return Fails("GetFullPathNameW") ? 0 : SystemCalls().GetFullPathNameW(name, size, buffer, part);
}

BOOL WINAPI WatchedLink(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
  return Fails("CreateHardLinkW") ? FALSE : SystemCalls().CreateHardLinkW(link, existing, security);
}

DWORD WINAPI WatchedGetSecurity(HANDLE file, SE_OBJECT_TYPE type, SECURITY_INFORMATION which, PSID* owner, PSID* group,
                                PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) {
  if (watch.FailsNow("GetSecurityInfo")) return ERROR_IO_DEVICE;
  return SystemCalls().GetSecurityInfo(file, type, which, owner, group, dacl, sacl, descriptor);
}

BOOL WINAPI WatchedSetSecurity(HANDLE file, SECURITY_INFORMATION which, PSECURITY_DESCRIPTOR descriptor) {
  return Fails("SetKernelObjectSecurity") ? FALSE : SystemCalls().SetKernelObjectSecurity(file, which, descriptor);
}

BOOL WINAPI WatchedMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (Fails("MoveFileExW")) return FALSE;
  const BOOL ok = SystemCalls().MoveFileExW(from, to, flags);
  if (ok != FALSE && (flags & MOVEFILE_REPLACE_EXISTING) != 0) watch.events.push_back(CallWatch::Event::kReplace);
  return ok;
}

BOOL WINAPI WatchedDelete(LPCWSTR name) { return Fails("DeleteFileW") ? FALSE : SystemCalls().DeleteFileW(name); }

const CallTable kWatched = {
    .CreateFileW = &WatchedCreateFile,
    .ReadFile = &WatchedReadFile,
    .WriteFile = &WatchedWriteFile,
    .FlushFileBuffers = &WatchedFlush,
    .CloseHandle = &WatchedClose,
    .GetFileType = &WatchedGetFileType,
    .GetFileInformationByHandle = &WatchedGetInformation,
    .SetFileInformationByHandle = &WatchedSetInformation,
    .GetFileAttributesW = &WatchedGetAttributes,
    .SetFileTime = &WatchedSetFileTime,
    .GetFullPathNameW = &WatchedFullPath,
    .GetFinalPathNameByHandleW = &WatchedFinalPath,
    .CreateHardLinkW = &WatchedLink,
    .GetSecurityInfo = &WatchedGetSecurity,
    .SetKernelObjectSecurity = &WatchedSetSecurity,
    .MoveFileExW = &WatchedMove,
    .DeleteFileW = &WatchedDelete,
};

std::optional<files::win32::ScopedCalls> installed;

}  // namespace

void InstallWatchedCalls() { installed.emplace(kWatched); }

void RemoveWatchedCalls() { installed.reset(); }

}  // namespace quenlow::testing
