// The primitives of the file layer on Windows (engine/base/port.h), each a few calls through the
// table of calls.h: CreateFileW with share mode 0 for the "no sharing" rule; device names and
// folders refused before they are opened, and the opened handle's type checked, so that no device,
// pipe or folder is ever read; CreateHardLinkW for backups, and a new file moved over the original
// with MoveFileExW for every rewrite, one rename that the file system makes whole or not at all.
// Names are native paths in UTF-8, given to the ...W functions in UTF-16, long ones behind "\\?\"
// (wide.h).
//
// Why not ReplaceFileW: it is no single rename. Wine's moves the old file away, deletes it and then
// moves the new one in, so that a run ended between the two leaves no file at all under the name
// (the crash test finds such files); Windows' documents failures after which "the replaced file no
// longer exists". What ReplaceFileW would keep of the old file is given to the new one here before
// the move: its attributes, its creation time and its security descriptor (owner, group and access
// control list).
//
// The window that Windows leaves open: a file that is open, even by this program, cannot be renamed
// over, so the handle that keeps other programs out of the file during the rewrite (share mode 0)
// is closed just before the move (ReleaseForReplace). A program that opens the file in those
// microseconds makes the move fail (the rewrite is then abandoned with everything as it was) or,
// opening it with every sharing mode, could write into the old file, which a backup made as a hard
// link also names.
#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "engine/base/port.h"
#include "engine/files/file_io.h"
#include "engine/files/win32/calls.h"
#include "engine/files/win32/reason.h"
#include "engine/files/win32/wide.h"

namespace quenlow::files {
namespace {

using seam::Status;
using win32::Calls;

// The reason the system gives for "error", as the user reads it (reason.h).
std::string SystemReason(DWORD error) { return win32::Reason(error); }

uint64_t FileSize(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;  // 100 ns since 1601
  return FileStamp{IdOf(info), static_cast<std::int64_t>(FileSize(info)), static_cast<std::int64_t>(written)};
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

using win32::SystemPath;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// True when "a" is "b" (upper-case ASCII) in any letter case.
bool IsName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const wchar_t c = a[i] >= L'a' && a[i] <= L'z' ? static_cast<wchar_t>(a[i] - L'a' + L'A') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// The component of "path" that begins at "begin", up to the next separator.
std::wstring_view ComponentAt(std::wstring_view path, std::size_t begin) {
  if (begin >= path.size()) return {};
  std::size_t end = begin;
  while (end < path.size() && !IsSeparator(path[end])) ++end;
  return path.substr(begin, end - begin);
}

// True when "share" is a share that holds pipes or mailslots, not files ("\\server\pipe\x").
bool IsPipeShare(std::wstring_view share) { return IsName(share, L"PIPE") || IsName(share, L"MAILSLOT"); }

// True when "path" names a device by the rules with which the system turns a name into the path it
// opens, so that it can be refused before it is opened: in the device namespace ("\\.\" or "\\?\"),
// a name with no folder part (NUL, COM1, C:, PhysicalDrive0, CONIN$) or in the namespace's pipes
// or mailslots; a share of pipes or mailslots ("\\server\pipe\x", also after "\\?\UNC\"); and
// elsewhere, outside the shares, whose names are never devices, a last component that is CON, PRN,
// AUX, NUL, COM1 to COM9 or LPT1 to LPT9 (the digits 1, 2 and 3 also as superscripts) before its
// first dot or colon and its trailing spaces ("con.rtf", "nul .txt"), or CONIN$ or CONOUT$. The
// names in the device namespace that lead to files on a volume (under GLOBALROOT or a volume's
// GUID) are left to the check of the opened handle.
bool IsDeviceName(const std::string& path) {
  const std::wstring wide = win32::Utf16(path);
  const std::wstring_view name(wide);
  const auto at = [&](std::size_t i) { return i < name.size() ? name[i] : L'\0'; };
  if (IsSeparator(at(0)) && IsSeparator(at(1))) {
    if ((at(2) == L'.' || at(2) == L'?') && IsSeparator(at(3))) {
      const std::wstring_view first = ComponentAt(name, 4);
      if (4 + first.size() >= name.size()) return true;         // the device itself
      if (first.size() == 2 && first[1] == L':') return false;  // a path on a drive
      if (IsName(first, L"UNC")) {
        const std::wstring_view server = ComponentAt(name, 8);
        return IsPipeShare(ComponentAt(name, 9 + server.size()));
      }
      return IsPipeShare(first);
    }
    const std::wstring_view server = ComponentAt(name, 2);
    return IsPipeShare(ComponentAt(name, 3 + server.size()));
  }
  std::size_t begin = at(1) == L':' ? 2 : 0;
  for (std::size_t i = begin; i < name.size(); ++i) {
    if (IsSeparator(name[i])) begin = i + 1;
  }
  std::wstring_view last = name.substr(begin);
  if (IsName(last, L"CONIN$") || IsName(last, L"CONOUT$")) return true;
  last = last.substr(0, last.find_first_of(L".:"));
  while (!last.empty() && last.back() == L' ') last.remove_suffix(1);
  if (last.size() == 3) {
    return IsName(last, L"CON") || IsName(last, L"PRN") || IsName(last, L"AUX") || IsName(last, L"NUL");
  }
  const wchar_t digit = last.size() == 4 ? last[3] : L'\0';
  const bool numbered =
      (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
  return numbered && (IsName(last.substr(0, 3), L"COM") || IsName(last.substr(0, 3), L"LPT"));
}


HANDLE Native(const seam::File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

seam::File Own(HANDLE handle) { return seam::File(reinterpret_cast<std::intptr_t>(handle)); }

bool IsExisting(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool IsTooLong(DWORD error) { return error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BUFFER_OVERFLOW; }

// The status for the error "error".
Status Failed(DWORD error) {
  const long code = static_cast<long>(error);
  if (error == ERROR_SUCCESS) return {};
  if (IsMissing(error)) return {Status::kMissing, code};
  if (IsExisting(error)) return {Status::kExists, code};
  if (IsTooLong(error)) return {Status::kTooLong, code};
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return {Status::kLocked, code};
  return {Status::kOther, code};
}

Status FromLastError() { return Failed(::GetLastError()); }

Status Is(Status::Kind kind) { return {kind, 0}; }

std::int64_t TimeOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

LARGE_INTEGER LargeOf(std::int64_t time) {
  LARGE_INTEGER large{};
  large.QuadPart = time;
  return large;
}

seam::FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& information) {
  seam::FileInfo info;
  info.stamp = StampOf(information);
  info.attributes = information.dwFileAttributes;
  info.accessed = TimeOf(information.ftLastAccessTime);
  info.created = TimeOf(information.ftCreationTime);
  return info;
}

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kPiece = DWORD{1} << 30;

// Writes all of "data"; returns false, with the error in "error", when the write stops short.
bool WriteWhole(HANDLE file, const char* data, std::size_t size, DWORD& error) {
  while (size > 0) {
    const DWORD piece = size > kPiece ? kPiece : static_cast<DWORD>(size);
    DWORD written = 0;
    if (Calls().WriteFile(file, data, piece, &written, nullptr) == FALSE) {
      error = ::GetLastError();
      return false;
    }
    if (written == 0) {
      error = ERROR_DISK_FULL;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Writes the pieces one after another, at the file's position; short pieces are gathered into
// larger writes, long ones written from where they are. Returns false, with the error in "error",
// when a write stops short.
bool Gather(HANDLE file, std::span<const std::string_view> pieces, DWORD& error) {
  if (pieces.size() == 1) return WriteWhole(file, pieces[0].data(), pieces[0].size(), error);
  constexpr std::size_t kGathered = std::size_t{64} << 10;
  std::vector<char> gathered;
  gathered.reserve(kGathered);
  auto flush = [&] {
    const bool written = WriteWhole(file, gathered.data(), gathered.size(), error);
    gathered.clear();
    return written;
  };
  for (const std::string_view piece : pieces) {
    if (gathered.size() + piece.size() <= kGathered) {
      gathered.insert(gathered.end(), piece.begin(), piece.end());
      continue;
    }
    if (!flush()) return false;
    if (piece.size() >= kGathered / 4) {
      if (!WriteWhole(file, piece.data(), piece.size(), error)) return false;
    } else {
      gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
  }
  return flush();
}

// True when the access control lists "a" and "b" are the same, entry for entry (both absent too).
bool SameList(const ACL* a, const ACL* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

bool SameSid(PSID a, PSID b) {
  if (a == nullptr || b == nullptr) return a == b;
  return ::EqualSid(a, b) != FALSE;
}

// Gives "file" the security descriptor of "source" as it is, part by part where they differ: its
// access control list with its flags (protected from inheritance or not: an inherited entry is kept
// as the old file has it, not taken again from the folder), its group and its owner (which only a
// process with the privilege to restore files may give another user). Each set part where they are
// already the same: Wine maps an access control list that is set to the file's Unix permission bits,
// and the list it shows for a plain file (made from those bits, with the execute right beside the
// read right) would come back wider (0644 becomes 0775). What a part came to is left in "copy".
void TakeSecurity(HANDLE source, HANDLE file, seam::AccessCopy& copy) {
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSID owner[2] = {};
  PSID group[2] = {};
  PACL dacl[2] = {};
  PSECURITY_DESCRIPTOR descriptor[2] = {};
  const HANDLE files[2] = {source, file};
  for (int i = 0; i < 2; ++i) {
    const DWORD error = Calls().GetSecurityInfo(files[i], SE_FILE_OBJECT, kParts, &owner[i], &group[i], &dacl[i],
                                                nullptr, &descriptor[i]);
    if (error != ERROR_SUCCESS) {
      copy.extended = Failed(error);
      if (i == 1) ::LocalFree(descriptor[0]);
      return;
    }
  }
  SECURITY_DESCRIPTOR_CONTROL control[2] = {};
  for (int i = 0; i < 2; ++i) {
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor[i], &control[i], &revision) == FALSE) control[i] = 0;
  }
  constexpr SECURITY_DESCRIPTOR_CONTROL kListFlags = SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  const auto set = [&](SECURITY_INFORMATION part, Status& status) {
    if (Calls().SetKernelObjectSecurity(file, part, descriptor[0]) == FALSE) status = FromLastError();
  };
  if (!SameList(dacl[0], dacl[1]) || (control[0] & kListFlags) != (control[1] & kListFlags)) {
    set(DACL_SECURITY_INFORMATION, copy.extended);
  }
  if (!SameSid(group[0], group[1])) set(GROUP_SECURITY_INFORMATION, copy.group);
  if (!SameSid(owner[0], owner[1])) set(OWNER_SECURITY_INFORMATION, copy.owner);
  ::LocalFree(descriptor[0]);
  ::LocalFree(descriptor[1]);
}

// Errors of CreateHardLinkA that mean the volume has no hard links (FAT, many network shares) or
// the file has as many as it may.
bool LinksRefused(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_NOT_SAME_DEVICE || error == ERROR_TOO_MANY_LINKS || error == ERROR_INVALID_PARAMETER;
}


// The attributes that a new file takes from the one it replaces; the others (folder, read-only,
// compressed, encrypted and the like) belong to no new file.
constexpr DWORD kKept =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The console events that end the process, and what their cleanup is.
void (*endingCleanup)() = nullptr;
std::atomic<bool> endingBegun{false};
std::atomic<bool> endingCleaned{false};

BOOL WINAPI EndOnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
      event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  // Each event comes in a thread of its own: the first cleans up, any later one waits for it.
  if (!endingBegun.exchange(true)) {
    // The files are open with FILE_SHARE_DELETE for this: they go when the ending process closes them.
    if (endingCleanup != nullptr) endingCleanup();
    endingCleaned.store(true);
  }
  while (!endingCleaned.load()) ::Sleep(1);
  // Then the process ends with STATUS_CONTROL_C_EXIT, the status Windows' own handler ends it with
  // for every event. Ended here, not left to that handler: Wine's ends the process with status 0,
  // and an interrupted run must not look like one that succeeded. TerminateProcess rather than the
  // handler's ExitProcess: nothing is left to do at exit (the output is written with WriteFile as it
  // comes, and the cleanup has run), and ExitProcess would run the C runtime's and the libraries'
  // exit code after ending the jobs' threads wherever they were.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

namespace seam {

Status File::Close() {
  const std::intptr_t handle = handle_;
  handle_ = kNone;
  if (handle == kNone || Calls().CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE) return {};
  return FromLastError();
}

std::string SystemText(const Status& status) {
  const DWORD code = status.code != 0                    ? static_cast<DWORD>(status.code)
                     : status.kind == Status::kNoMemory  ? ERROR_NOT_ENOUGH_MEMORY
                     : status.kind == Status::kMissing   ? ERROR_FILE_NOT_FOUND
                                                         : ERROR_SUCCESS;
  return SystemReason(code);
}

Status OpenRegular(const std::string& path, Access access, File& file, FileInfo& info, const FileId* expected) {
  // A device opens like a file (CreateFileW on "CON", "NUL", "COM1" or "\\.\x" opens the device), and
  // opening one can act: a pipe's server sees a client come, a serial line raises its signals. A name
  // that names a device is refused before it is opened, and so is a folder (whose attributes say so;
  // a device's attributes look like a file's).
  if (IsDeviceName(path)) return Is(Status::kNotRegular);
  const DWORD attributes = Calls().GetFileAttributesW(SystemPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Is(Status::kNotRegular);
  }
  const DWORD wanted = access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  File opened = Own(Calls().CreateFileW(SystemPath(path).c_str(), wanted, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!opened.valid()) return FromLastError();
  // What the names do not show (a device reached through a link or under \\?\GLOBALROOT, an entry
  // replaced in between) is refused here, before a byte is read from it or written to it.
  if (Calls().GetFileType(Native(opened)) != FILE_TYPE_DISK) return Is(Status::kNotRegular);
  BY_HANDLE_FILE_INFORMATION information{};
  if (Calls().GetFileInformationByHandle(Native(opened), &information) == FALSE) return FromLastError();
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Is(Status::kNotRegular);
  if (expected != nullptr && IdOf(information) != *expected) return Is(Status::kChanged);
  // Windows refuses write access to such a file by itself, but not to every caller (an
  // administrator's backup rights, or Wine run by root): the attribute is the user's word.
  if (access != Access::kRead && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Is(Status::kReadOnly);
  }
  info = InfoOf(information);
  file = std::move(opened);
  return {};
}

// Not given here: a repair counts a large file on its own thread (repair.cpp).
Status Duplicate(File& /*file*/, File& /*copy*/) { return Status{Status::kOther, ERROR_NOT_SUPPORTED}; }

Status ReadAt(File& file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = size > kPiece ? kPiece : static_cast<DWORD>(size);
  DWORD read = 0;
  got = 0;
  if (Calls().ReadFile(Native(file), data, want, &read, &at) == FALSE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_HANDLE_EOF ? Status{} : Failed(error);
  }
  got = read;
  return {};
}

Status WritePieces(File& file, std::span<const std::string_view> pieces) {
  DWORD error = 0;
  return Gather(Native(file), pieces, error) ? Status{} : Failed(error);
}

Status WriteAll(File& file, const char* data, std::size_t size) {
  DWORD error = 0;
  return WriteWhole(Native(file), data, size, error) ? Status{} : Failed(error);
}

Reservation Reserve(File& /*file*/, std::uint64_t /*size*/) { return Reservation::kNone; }

Status Trim(File& /*file*/, std::uint64_t /*length*/, Reservation /*reserved*/, std::uint64_t /*size*/,
            std::uint32_t /*blockSize*/) {
  return {};
}

Status Flush(File& file) { return Calls().FlushFileBuffers(Native(file)) != FALSE ? Status{} : FromLastError(); }

Status Identify(File& file, FileInfo& info) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (Calls().GetFileInformationByHandle(Native(file), &information) == FALSE) return FromLastError();
  info = InfoOf(information);
  return {};
}

Status CopyAttributes(File& from, const FileInfo& info, File& to, AccessCopy& copy) {
  // The attributes are best effort, as with REPLACEFILE_IGNORE_MERGE_ERRORS: a file system that
  // cannot keep them (Wine over a FAT file system through FUSE refuses any change) leaves the new
  // file with its own. The creation time must be kept.
  FILE_BASIC_INFO basic{};
  basic.CreationTime = LargeOf(info.created);
  const DWORD wanted = info.attributes & kKept;
  BY_HANDLE_FILE_INFORMATION made{};
  const bool differ =
      Calls().GetFileInformationByHandle(Native(to), &made) == FALSE || (made.dwFileAttributes & kKept) != wanted;
  bool set = false;
  if (differ) {
    basic.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
    set = Calls().SetFileInformationByHandle(Native(to), FileBasicInfo, &basic, sizeof basic) != FALSE;
    basic.FileAttributes = 0;  // no change: the time alone
  }
  if (!set && Calls().SetFileInformationByHandle(Native(to), FileBasicInfo, &basic, sizeof basic) == FALSE) {
    return FromLastError();
  }
  TakeSecurity(Native(from), Native(to), copy);
  return {};
}

Status CopyTimes(const FileInfo& info, File& to) {
  FILE_BASIC_INFO basic{};
  basic.LastAccessTime = LargeOf(info.accessed);
  basic.LastWriteTime = LargeOf(info.stamp.modified);
  return Calls().SetFileInformationByHandle(Native(to), FileBasicInfo, &basic, sizeof basic) != FALSE
             ? Status{}
             : FromLastError();
}

Status Touch(File& file) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return Calls().SetFileTime(Native(file), nullptr, nullptr, &now) != FALSE ? Status{} : FromLastError();
}

Status CreateUnnamed(const std::string& /*folder*/, const FileInfo& /*info*/, File& /*file*/) {
  return {Status::kOther, ERROR_NOT_SUPPORTED};  // every new file has a name from the start
}

Status CreateNamed(const std::string& name, const FileInfo& /*info*/, File& file) {
  // No other program may read or write it, but the console handler may delete it.
  // It takes the old file's security descriptor (CopyAttributes): WRITE_DAC and WRITE_OWNER.
  File made = Own(Calls().CreateFileW(SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER,
                                      FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!made.valid()) return FromLastError();
  file = std::move(made);
  return {};
}

Status NameUnnamed(File& /*file*/, const std::string& /*name*/) { return {Status::kOther, ERROR_NOT_SUPPORTED}; }

Status Link(File& /*file*/, const std::string& path, const std::string& backupPath, const FileStamp& /*read*/) {
  // A second name for the very file, made beside the open handle (a link needs no access to the
  // file's data, which share mode 0 would refuse). An existing entry of that name is never replaced.
  if (Calls().CreateHardLinkW(SystemPath(backupPath).c_str(), SystemPath(path).c_str(), nullptr) != FALSE) return {};
  const DWORD error = ::GetLastError();
  return LinksRefused(error) ? Status{Status::kLinksRefused, static_cast<long>(error)} : Failed(error);
}

Status MayRemove(const std::string& /*path*/, const std::string& /*backupPath*/, std::uint32_t /*owner*/,
                 Status& backup) {
  backup = {};
  return {};
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  return Calls().MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH) != FALSE ? Status{} : FromLastError();
}

Status FlushFolder(const std::string& /*folder*/) { return {}; }  // MOVEFILE_WRITE_THROUGH made it durable

Status ReleaseForReplace(File& target, const std::string& /*path*/, const FileStamp& /*read*/) {
  // Share mode 0 has kept every other program from changing the file since its stamp was checked;
  // the handle goes now, since no file that is open can be renamed over.
  target.Close();
  return {};
}

Status Replace(const std::string& from, const std::string& to) {
  return Calls().MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE
             ? Status{}
             : FromLastError();
}

Status MayRestore(const std::string& path, const std::string& /*backupPath*/) {
  // MoveFileEx refuses to replace a file that has the read-only attribute.
  const DWORD attributes = Calls().GetFileAttributesW(SystemPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {Status::kOther, ERROR_ACCESS_DENIED};
  }
  return {};
}

Status RestoreBackup(const std::string& path, const std::string& backupPath) {
  // The file is opened without sharing first: another program that has it open would make the
  // move fail, and is named as such. Both entries are looked at as they are (a link itself).
  BY_HANDLE_FILE_INFORMATION fileInfo{};
  {
    const File file = Own(Calls().CreateFileW(SystemPath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
      const Status status = FromLastError();
      if (status.kind == Status::kLocked) return status;
    } else if (Calls().GetFileInformationByHandle(Native(file), &fileInfo) == FALSE) {
      fileInfo = {};
    }
  }
  bool same = false;
  {
    const File backup = Own(Calls().CreateFileW(SystemPath(backupPath).c_str(), 0,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION backupInfo{};
    same = backup.valid() && Calls().GetFileInformationByHandle(Native(backup), &backupInfo) != FALSE &&
           fileInfo.nNumberOfLinks != 0 && IdOf(backupInfo) == IdOf(fileInfo);
  }
  const BOOL done = same ? Calls().DeleteFileW(SystemPath(backupPath).c_str())
                         : Calls().MoveFileExW(SystemPath(backupPath).c_str(), SystemPath(path).c_str(),
                                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  return done != FALSE ? Status{} : FromLastError();
}

Status Remove(const std::string& name) {
  return Calls().DeleteFileW(SystemPath(name).c_str()) != FALSE ? Status{} : FromLastError();
}

void RemoveNow(const char* name) { ::DeleteFileW(SystemPath(name).c_str()); }

bool NameFits(const std::string& temporary) {
  // Every name reaches the ...W functions, a long one behind the \\?\ prefix (SystemPath), which
  // takes a path of up to 32767 characters with its terminating NUL. The temporary file's name is as
  // long as any that TemporaryName makes.
  constexpr std::size_t kLongest = 32767;
  return SystemPath(temporary).size() < kLongest;
}


std::uint64_t ProcessNumber() { return ::GetCurrentProcessId(); }

// The console's events come in threads of their own, which the cleanup's count of naming threads
// keeps waiting: nothing to hold here.
EndingsHeld::EndingsHeld() {}
EndingsHeld::~EndingsHeld() {}

void InstallEndingHandler(void (*cleanup)()) {
  endingCleanup = cleanup;
  ::SetConsoleCtrlHandler(&EndOnConsoleEvent, TRUE);
}

void WaitForTheEnd() {
  for (;;) ::Sleep(INFINITE);
}

}  // namespace seam

std::optional<std::string> FindIgnoringCase(const std::string& path, bool /*windowsLetters*/) {
  // Windows' file systems find names in any letter case themselves: the entry exists or it does not.
  if (Calls().GetFileAttributesW(SystemPath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return path;
}


BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id) {
  if (IsDeviceName(backupPath)) {
    cause = "a device";
    return BackupOutcome::NameTaken;
  }
  const DWORD attributes = Calls().GetFileAttributesW(SystemPath(backupPath).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return BackupOutcome::Made;
    cause = SystemReason(error);
    return IsTooLong(error) ? BackupOutcome::NameTooLong : BackupOutcome::NotMade;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    cause = "a folder";
    return BackupOutcome::NameTaken;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    cause = "a symbolic link";
    return BackupOutcome::NameTaken;
  }
  // Opened for its attributes only, which no program's share mode refuses and no device minds.
  const seam::File entry = Own(Calls().CreateFileW(SystemPath(backupPath).c_str(), 0,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.valid()) {
    cause = SystemReason(::GetLastError());
    return BackupOutcome::NotMade;
  }
  ::SetLastError(NO_ERROR);
  if (const DWORD type = Calls().GetFileType(Native(entry)); type != FILE_TYPE_DISK) {
    // FILE_TYPE_UNKNOWN with an error is a failure to tell, not a device.
    if (const DWORD error = ::GetLastError(); type == FILE_TYPE_UNKNOWN && error != NO_ERROR) {
      cause = SystemReason(error);
      return BackupOutcome::NotMade;
    }
    cause = "a device";
    return BackupOutcome::NameTaken;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (Calls().GetFileInformationByHandle(Native(entry), &info) == FALSE) {
    cause = SystemReason(::GetLastError());
    return BackupOutcome::NotMade;
  }
  id = IdOf(info);
  return BackupOutcome::Kept;
}

}  // namespace quenlow::files
