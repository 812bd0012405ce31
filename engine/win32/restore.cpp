// The restore's primitives on Windows: a look at the read-only attribute, a share-mode-0 open as the
// lock check, and one MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which writes
// the folder through: no flush of it is needed.
#include <windows.h>

#include "engine/base/error.h"
#include "engine/files/win32/reason.h"
#include "engine/restore.h"

namespace quenlow::files {

// MoveFileEx refuses to replace a file that has the read-only attribute; what else refuses it (the
// folder's or the file's access control list) is left to the move.
void CheckReplaceable(const std::string& path, const std::string& backupPath) {
  (void)backupPath;
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw Error::CannotCreate(path, win32::Reason(ERROR_ACCESS_DENIED));
  }
}

void ReplaceByBackup(const std::string& path, const std::string& backupPath) {
  BY_HANDLE_FILE_INFORMATION fileInfo{};
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      throw Error::CannotOpen(path, win32::Reason(error));
    }
  } else {
    const bool known = ::GetFileInformationByHandle(file, &fileInfo) != 0;
    ::CloseHandle(file);
    if (!known) fileInfo = {};
  }
  BY_HANDLE_FILE_INFORMATION backupInfo{};
  const HANDLE backup = ::CreateFileA(backupPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool same = false;
  if (backup != INVALID_HANDLE_VALUE) {
    same = ::GetFileInformationByHandle(backup, &backupInfo) != 0 && fileInfo.nNumberOfLinks != 0 &&
           backupInfo.dwVolumeSerialNumber == fileInfo.dwVolumeSerialNumber &&
           backupInfo.nFileIndexHigh == fileInfo.nFileIndexHigh && backupInfo.nFileIndexLow == fileInfo.nFileIndexLow;
    ::CloseHandle(backup);
  }
  const BOOL done = same ? ::DeleteFileA(backupPath.c_str())
                         : ::MoveFileExA(backupPath.c_str(), path.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!done) throw Error::CannotCreate(path, win32::Reason(::GetLastError()));
}

void FlushFolder(const std::string& folder) { (void)folder; }

}  // namespace quenlow::files
