// What a name leads to, on Windows: GetFullPathNameW for the name as the system takes it, the
// attributes, and a handle that asks for no access and shares everything, for the volume serial
// number and file index, each through the table of calls.h, so that a test's table reaches the
// plan's lookups too. These only look: no device is ever opened, not even for its attributes.
#include "engine/base/port.h"

#include <windows.h>

#include "engine/files/path_text.h"
#include "engine/files/win32/calls.h"
#include "engine/files/win32/wide.h"

namespace quenlow::files {
namespace {

using win32::Calls;

// The full path of "path" as the system resolves it (without the dots and blanks that end a name),
// or "" when it cannot say.
std::string FullPath(const std::string& path) {
  const std::wstring wide = path.empty() ? std::wstring(L".") : win32::Utf16(path);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = Calls().GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return win32::Utf8(full);
    }
    full.resize(length);
  }
}

// A name the system takes for a device ("NUL", "COM1", "C:\p\con.rtf", "\\.\x"): its full path is
// in the device namespace.
bool IsDevicePath(const std::string& full) { return full.rfind("\\\\.\\", 0) == 0; }

struct Info {
  FileId id;
  bool otherNames = false;
  bool disk = false;
  std::uint64_t size = 0;
};

// Opens the entry at "path" for no access ("ownEntry": a link itself, not what it leads to).
std::optional<Info> InfoAt(const std::string& path, bool ownEntry) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (ownEntry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE handle = Calls().CreateFileW(win32::SystemPath(path.empty() ? "." : path).c_str(), 0,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = Calls().GetFileInformationByHandle(handle, &information) != 0;
  const bool disk = Calls().GetFileType(handle) == FILE_TYPE_DISK;
  Calls().CloseHandle(handle);
  if (!known) return std::nullopt;
  Info info;
  info.id = FileId{information.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
  info.otherNames = information.nNumberOfLinks > 1;
  info.disk = disk && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  info.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return info;
}

// No entry bears the name: also where its drive or share is not there (a ROOT folder of a project
// made on another machine), so that the lookup goes on to the next folder.
bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
         error == ERROR_BAD_NETPATH || error == ERROR_INVALID_DRIVE || error == ERROR_BAD_NET_NAME ||
         error == ERROR_NOT_READY;
}

}  // namespace

Entry LookAt(const std::string& path) {
  Entry entry;
  if (IsDevicePath(FullPath(path))) {
    entry.exists = true;  // a device: no identity, and never opened
    entry.reaches = true;
    return entry;
  }
  const DWORD attributes = Calls().GetFileAttributesW(win32::SystemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    entry.exists = !Missing(error);
    entry.folderRefused = error == ERROR_CANT_RESOLVE_FILENAME;  // links in a loop
    return entry;
  }
  entry.exists = true;
  entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const std::optional<Info> info = InfoAt(path, false);
  if (!info) {
    entry.dangling = entry.link && Missing(::GetLastError());
    return entry;
  }
  entry.reaches = true;
  entry.file = info->id;
  entry.self = info->id;
  entry.regular = info->disk;
  entry.otherNames = info->otherNames;
  if (entry.regular) entry.size = info->size;
  if (entry.link) {
    if (const std::optional<Info> own = InfoAt(path, true)) entry.self = own->id;
    const HANDLE handle =
        Calls().CreateFileW(win32::SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::wstring wide(MAX_PATH, L'\0');
      DWORD length = Calls().GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), 0);
      if (length >= wide.size()) {
        wide.resize(length + 1);
        length = Calls().GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()), 0);
      }
      Calls().CloseHandle(handle);
      if (length != 0 && length < wide.size()) {
        wide.resize(length);
        std::string end = win32::Utf8(wide);
        if (end.rfind("\\\\?\\UNC\\", 0) == 0) {
          end = "\\\\" + end.substr(8);
        } else if (end.rfind("\\\\?\\", 0) == 0) {
          end.erase(0, 4);
        }
        entry.target = end;
      }
    }
  }
  return entry;
}

bool NamesAreUtf8() { return false; }

bool SameEntryName(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // Native paths are UTF-8 (wide.h): compared as the characters they are, in the user's locale.
  const std::wstring wideA = win32::Utf16(a);
  const std::wstring wideB = win32::Utf16(b);
  if (wideA.empty() || wideB.empty() || wideA.size() > 0x7FFFFFFF || wideB.size() > 0x7FFFFFFF) return false;
  return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wideA.data(), static_cast<int>(wideA.size()),
                          wideB.data(), static_cast<int>(wideB.size())) == CSTR_EQUAL;
}

std::optional<FileId> FolderId(const std::string& folder) {
  const std::optional<Info> info = InfoAt(folder, false);
  if (!info) return std::nullopt;
  return info->id;
}

std::string EntryName(const std::string& path) {
  const std::string full = FullPath(path);
  const std::string& named = full.empty() ? path : full;
  return ExtractFileName(named, NativePathCodePage(named));
}

std::optional<std::vector<std::string>> FolderNames(const std::string& /*folder*/) {
  // Windows' file systems find a name in any letter case themselves.
  return std::nullopt;
}

}  // namespace quenlow::files
