// Whole-file access on Windows: CreateFileA with share mode 0 for the "no sharing" rule; device names
// and folders refused before they are opened, and the opened handle's type checked, so that no
// device, pipe or folder is ever read; CreateHardLinkA for backups (a flushed copy where the volume
// has no hard links), and a new file moved over the original with MoveFileExA for every rewrite, one
// rename that the file system makes whole or not at all. Names are the project's bytes in the ANSI
// code page, passed to the ...A functions unchanged. Every call that touches a file goes through the
// table of calls.h.
//
// Why not ReplaceFileA: it is no single rename. Wine's moves the old file away, deletes it and then
// moves the new one in, so that a run ended between the two leaves no file at all under the name
// (the crash test finds such files); Windows' documents failures after which "the replaced file no
// longer exists". What ReplaceFileA would keep of the old file is given to the new one here before
// the move: its attributes, its creation time and its access control list.
//
// The window that Windows leaves open: a file that is open, even by this program, cannot be renamed
// over, so the handle that keeps other programs out of the file during the rewrite (share mode 0)
// is closed just before the move. A program that opens the file in those microseconds makes the
// move fail (the rewrite is then abandoned with everything as it was) or, opening it with every
// sharing mode, could write into the old file, which a backup made as a hard link also names.
#include "engine/file_io.h"

#include <windows.h>

#include <aclapi.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "engine/large_pages.h"
#include "engine/paths.h"
#include "engine/win32/calls.h"
#include "engine/win32/reason.h"

namespace quenlow::files {
namespace {

using win32::Calls;

// The causes that are no system error texts.
constexpr char kLocked[] = "locked by another program";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kReadOnly[] = "the file is read-only";
constexpr char kTooLarge[] = "files of 2 GiB or more are not supported";
constexpr char kChangedCause[] = "another program changed or replaced it";

// The reason the system gives for "error", as the user reads it (reason.h).
std::string Reason(DWORD error) { return win32::Reason(error); }

[[noreturn]] void Fail(std::string_view format, const std::string& path, std::string cause) {
  throw Error(FormatPath(format, path), std::move(cause));
}

[[noreturn]] void FailWithError(std::string_view format, const std::string& path, DWORD error) {
  Fail(format, path, Reason(error));
}

[[noreturn]] void FailWithLastError(std::string_view format, const std::string& path) {
  FailWithError(format, path, ::GetLastError());
}

// Owns one file handle.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  ~Handle() { Close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now (when open); returns false when CloseHandle reports an error.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || Calls().CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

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

// "name" (bytes in the ANSI code page) in UTF-16, as the ...A functions pass it on; empty when it
// cannot be converted.
std::wstring Wide(const std::string& name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int size = static_cast<int>(name.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
  return wide;
}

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
  const std::wstring wide = Wide(path);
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

// Opens the regular file at "path" with share mode 0 and learns its information. Returns an invalid
// handle, with the error in "error", when CreateFileA fails; throws "format" when the entry is no
// regular file on a disk (a device such as NUL or COM1, a pipe, a folder) or, for writing, carries
// the read-only attribute.
Handle OpenExclusive(const std::string& path, DWORD access, std::string_view format, BY_HANDLE_FILE_INFORMATION& info,
                     DWORD& error) {
  // A device opens like a file (CreateFileA on "CON", "NUL", "COM1" or "\\.\x" opens the device), and
  // opening one can act: a pipe's server sees a client come, a serial line raises its signals. A name
  // that names a device is refused before it is opened, and so is a folder (whose attributes say so;
  // a device's attributes look like a file's).
  if (IsDeviceName(path)) Fail(format, path, kNotRegular);
  const DWORD attributes = Calls().GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail(format, path, kNotRegular);
  }
  Handle file(Calls().CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    error = ::GetLastError();
    return file;
  }
  // What the names do not show (a device reached through a link or under \\?\GLOBALROOT, an entry
  // replaced in between) is refused here, before a byte is read from it or written to it.
  if (Calls().GetFileType(file.get()) != FILE_TYPE_DISK) Fail(format, path, kNotRegular);
  if (Calls().GetFileInformationByHandle(file.get(), &info) == FALSE) FailWithLastError(format, path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(format, path, kNotRegular);
  // Windows refuses write access to such a file by itself, but not to every caller (an
  // administrator's backup rights, or Wine run by root): the attribute is the user's word.
  if ((access & GENERIC_WRITE) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(format, path, kReadOnly);
  }
  return file;
}

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kPiece = DWORD{1} << 30;

// Writes all of "data"; returns false, with the error in "error", when the write stops short.
bool WriteAll(HANDLE file, const char* data, std::size_t size, DWORD& error) {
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

std::size_t TotalSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

// Writes the pieces one after another, at the file's position; short pieces are gathered into
// larger writes, long ones written from where they are. Returns false, with the error in "error",
// when a write stops short.
bool WritePieces(HANDLE file, std::span<const std::string_view> pieces, DWORD& error) {
  if (pieces.size() == 1) return WriteAll(file, pieces[0].data(), pieces[0].size(), error);
  constexpr std::size_t kGathered = std::size_t{64} << 10;
  std::vector<char> gathered;
  gathered.reserve(kGathered);
  auto flush = [&] {
    const bool written = WriteAll(file, gathered.data(), gathered.size(), error);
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
      if (!WriteAll(file, piece.data(), piece.size(), error)) return false;
    } else {
      gathered.insert(gathered.end(), piece.begin(), piece.end());
    }
  }
  return flush();
}

// --- Named temporary files and the console events that must remove them --------------------------

// The named files of a rewrite that is going on, for the handler of RemoveTemporaryFilesOnSignals:
// the new content and the copy made for a backup. A slot's flag is set only once its file exists,
// so that the handler never removes a name that is not the rewrite's own. One rewrite at a time per
// process.
enum Slot { kNewContent, kBackupCopy, kSlots };
struct PendingName {
  char path[4 * MAX_PATH];
  std::atomic<bool> set{false};
};
PendingName pending[kSlots];

void Remember(Slot slot, const std::string& name) {
  PendingName& entry = pending[slot];
  entry.set.store(false);
  if (name.size() >= sizeof entry.path) return;  // too long to keep: the open would have failed
  std::memcpy(entry.path, name.c_str(), name.size() + 1);
  entry.set.store(true);
}

void Forget(Slot slot) { pending[slot].set.store(false); }

// Removes the file named "name", if any, and forgets it.
void RemoveNamed(Slot slot, std::string& name) {
  if (name.empty()) return;
  Calls().DeleteFileA(name.c_str());
  Forget(slot);
  name.clear();
}

BOOL WINAPI RemovePendingAndEnd(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    // The files are open with FILE_SHARE_DELETE for this: they go when the ending process closes them.
    for (const PendingName& entry : pending) {
      if (entry.set.load()) ::DeleteFileA(entry.path);
    }
  }
  return FALSE;  // the next handler, in the end the system's, ends the process
}

// The names of temporary files: this prefix and six characters.
constexpr std::string_view kTemporaryPrefix = ".quenlow-";
constexpr std::size_t kTemporaryLetters = 6;
constexpr char kTemporaryTooLong[] = "the temporary file's name beside it is too long";

// A name for a new file in "folder": ".quenlow-" and six characters, drawn from the process id and a
// counter so that they do not repeat within a run.
std::string TemporaryName(const std::string& folder) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::atomic<uint64_t> counter{0};
  static const auto process = static_cast<uint64_t>(::GetCurrentProcessId());
  uint64_t bits = (process << 24) + counter.fetch_add(1, std::memory_order_relaxed);
  bits *= 0x9E3779B97F4A7C15ULL;  // spread consecutive numbers over all six characters
  std::string name = folder + std::string(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
    name += kDigits[bits % 36];
    bits /= 36;
  }
  return name;
}

// How many names are tried before giving up: a name that exists (left by a run that was ended) is
// skipped, and the bound ends the search in a folder full of such names.
constexpr int kNameAttempts = 100;

// Creates a new file in "folder" (CREATE_NEW; no other program may read or write it, but the
// console handler may delete it), its name left in "temporary" and "slot". Returns an invalid
// handle, with the error in "error", when no file can be made.
Handle CreateTemporary(const std::string& folder, std::string& temporary, Slot slot, DWORD& error) {
  temporary.clear();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(folder);
    Handle file(Calls().CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | WRITE_DAC, FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) {
      temporary = name;
      Remember(slot, temporary);
      return file;
    }
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
  }
  error = ERROR_FILE_EXISTS;
  return Handle();
}

// Gives "file" the creation time and the attributes of the file that "info" describes (and, when
// "allTimes", its last access and write times too). Attributes that belong to no new file (folder,
// read-only, compressed, encrypted and the like) are not copied. The attributes are best effort, as
// with REPLACEFILE_IGNORE_MERGE_ERRORS: a file system that cannot keep them (Wine over a FAT file
// system through FUSE refuses any change) leaves the new file with its own. Returns false, with the
// error set, when the times cannot be set.
bool TakeIdentity(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info, bool allTimes) {
  FILE_BASIC_INFO basic{};
  basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
  if (allTimes) {
    basic.LastAccessTime.LowPart = info.ftLastAccessTime.dwLowDateTime;
    basic.LastAccessTime.HighPart = static_cast<LONG>(info.ftLastAccessTime.dwHighDateTime);
    basic.LastWriteTime.LowPart = info.ftLastWriteTime.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(info.ftLastWriteTime.dwHighDateTime);
  }
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD wanted = info.dwFileAttributes & kKept;
  BY_HANDLE_FILE_INFORMATION made{};
  const bool differ =
      Calls().GetFileInformationByHandle(file, &made) == FALSE || (made.dwFileAttributes & kKept) != wanted;
  if (differ) {
    basic.FileAttributes = wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
    if (Calls().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE) return true;
    basic.FileAttributes = 0;  // no change: the times alone
  }
  return Calls().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Gives "file" the access control list of "source" where "source" has one of its own (a protected
// list, or entries that were not inherited from its folder); a new file inherits the rest from the
// folder as the old one did. Best effort, as with REPLACEFILE_IGNORE_ACL_ERRORS: a volume without
// access control lists (FAT) or a refusal leaves the inherited list.
void TakeAccessControl(HANDLE source, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (Calls().GetSecurityInfo(source, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool own = false;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision) != FALSE && dacl != nullptr) {
    own = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; !own && i < dacl->AceCount; ++i) {
      void* ace = nullptr;
      if (::GetAce(dacl, i, &ace) != FALSE && (static_cast<ACE_HEADER*>(ace)->AceFlags & INHERITED_ACE) == 0) {
        own = true;
      }
    }
  }
  if (own) {
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    [[maybe_unused]] const DWORD set =
        Calls().SetSecurityInfo(file, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  }
  ::LocalFree(descriptor);
}

// Errors of CreateHardLinkA that mean the volume has no hard links (FAT, many network shares) or
// the file has as many as it may.
bool LinksRefused(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_NOT_SAME_DEVICE || error == ERROR_TOO_MANY_LINKS || error == ERROR_INVALID_PARAMETER;
}

bool IsExisting(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool IsTooLong(DWORD error) { return error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_BUFFER_OVERFLOW; }

// The outcome for a backup that could not be made because of "error".
BackupOutcome BackupRefused(DWORD error, const std::string& backupPath, WriteResult& result) {
  if (IsExisting(error)) return ProbeBackup(backupPath, result.cause, result.backupId);
  result.cause = Reason(error);
  return IsTooLong(error) ? BackupOutcome::NameTooLong : BackupOutcome::NotMade;
}

// Makes the backup of the file open as "source" (share mode 0, described by "info") as a copy,
// where the volume has no hard links: its content, attributes and times go to a new file in
// "folder", which is flushed to disk and then named "backupPath" with a move that never replaces
// anything, so that no partial copy ever bears the backup's name. Sets "result" and returns true
// when the backup was made; returns false with "result" saying why not when an entry appeared at
// "backupPath". Throws on a failure of the copy, having removed it.
bool CopyForBackup(HANDLE source, const BY_HANDLE_FILE_INFORMATION& info, const std::string& path,
                   const std::string& backupPath, const std::string& folder, WriteResult& result) {
  std::string copy;
  struct RemoveOnFailure {
    std::string& name;
    Handle file;
    ~RemoveOnFailure() {
      file.Close();
      RemoveNamed(kBackupCopy, name);
    }
  } removal{copy, Handle()};
  DWORD error = 0;
  removal.file = CreateTemporary(folder, copy, kBackupCopy, error);
  const HANDLE out = removal.file.get();
  if (!removal.file.valid()) FailWithError(kCannotCreateFile, path, error);
  std::vector<char> buffer;
  try {
    buffer.resize(std::size_t{1} << 20);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kOutOfMemory));
  }
  for (uint64_t left = FileSize(info); left > 0;) {
    const DWORD want = left < buffer.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (Calls().ReadFile(source, buffer.data(), want, &got, nullptr) == FALSE)
      FailWithLastError(kStreamReadError, path);
    if (got == 0) Fail(kStreamReadError, path, "the file ended before its size");
    if (!WriteAll(out, buffer.data(), got, error)) FailWithError(kStreamWriteError, path, error);
    left -= got;
  }
  if (!TakeIdentity(out, info, /*allTimes=*/true)) FailWithLastError(kCannotCreateFile, path);
  if (Calls().FlushFileBuffers(out) == FALSE) FailWithLastError(kStreamWriteError, path);
  BY_HANDLE_FILE_INFORMATION made{};
  if (Calls().GetFileInformationByHandle(out, &made) == FALSE) FailWithLastError(kCannotCreateFile, path);
  if (!removal.file.Close()) FailWithLastError(kStreamWriteError, path);
  if (Calls().MoveFileExA(copy.c_str(), backupPath.c_str(), MOVEFILE_WRITE_THROUGH) == FALSE) {
    error = ::GetLastError();
    if (!IsExisting(error) && !IsTooLong(error)) FailWithError(kCannotCreateFile, path, error);
    result.backup = BackupRefused(error, backupPath, result);
    return false;  // the copy goes with "removal"
  }
  Forget(kBackupCopy);
  copy.clear();
  result.backup = BackupOutcome::Made;
  result.backupId = IdOf(made);
  return true;
}

// --- Files read in pieces -------------------------------------------------------------------------

// Reads up to "size" bytes of "file" at "offset" into "data"; returns the count, 0 at the end.
// Throws Error("Stream read error") when the read fails.
DWORD ReadAt(HANDLE file, uint64_t offset, char* data, DWORD size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (Calls().ReadFile(file, data, size, &got, &at) == FALSE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    throw Error(std::string(kStreamReadError), Reason(error));
  }
  return got;
}

// Reads the "size" bytes of "source" from its start into "room" pieces, passing each to "take" with
// its length. Throws Error("Stream read error") when the file ends before "size".
template <typename Take>
void ReadPieces(HANDLE source, std::int64_t size, std::span<char> room, Take&& take) {
  uint64_t offset = 0;
  while (offset < static_cast<uint64_t>(size)) {
    const uint64_t left = static_cast<uint64_t>(size) - offset;
    const DWORD want = left < room.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(room.size());
    const DWORD got = ReadAt(source, offset, room.data(), want);
    if (got == 0) throw Error(std::string(kStreamReadError), "the file ended before its size");
    take(static_cast<std::size_t>(got));
    offset += got;
  }
}

// Passes the "size" bytes of "source" through "stream" and each piece of the output to "put".
template <typename Put>
void Pump(HANDLE source, std::int64_t size, StreamReplacer& stream, Put&& put) {
  stream.Restart();
  std::string out;
  out.reserve(2 * stream.Room().size());
  // The room stays where it is from piece to piece: the stream keeps its carried bytes before it.
  ReadPieces(source, size, stream.Room(), [&](std::size_t got) {
    out.clear();
    stream.Take(got, out);
    put(out);
  });
  out.clear();
  stream.Finish(out);
  put(out);
}

// The rewrite of a file whose new content is the very bytes it holds (WriteRepaired, "unchanged"),
// when the file is its own backup or its backup exists as a regular file other than the file itself:
// the bytes it would write are those already there, so none is written. The file, open as "target"
// with share mode 0 and checked against "read", is only given the last write time a rewrite would
// have given it (now). Returns true with "result" set; returns false, having done nothing, when the
// file is one with its backup or has none yet (or the content is not of the file's length): the
// caller rewrites it as usual.
bool TouchUnchanged(const std::string& path, const std::string& backupPath, std::span<const std::string_view> content,
                    const FileStamp& read, bool streamed, Handle& target, WriteResult& result) {
  result = WriteResult{};
  if (!streamed && static_cast<std::int64_t>(TotalSize(content)) != read.size) return false;
  if (!backupPath.empty()) {
    std::string cause;
    FileId id;
    if (ProbeBackup(backupPath, cause, id) != BackupOutcome::Kept || id == read.id) return false;
    result.backupId = id;
    result.backup = BackupOutcome::Kept;
  }
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  if (Calls().SetFileTime(target.get(), nullptr, nullptr, &now) == FALSE) FailWithLastError(kCannotCreateFile, path);
  if (!target.Close()) FailWithLastError(kStreamWriteError, path);
  return true;
}

}  // namespace

bool ReadFile(const std::string& path, std::string& content, FileStamp* stamp, std::size_t wholeLimit) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  Handle file = OpenExclusive(path, GENERIC_READ, kCannotOpenFile, info, error);
  if (!file.valid()) {
    if (IsMissing(error)) return false;
    FailWithError(kCannotOpenFile, path, error);
  }
  const uint64_t size64 = FileSize(info);
  if (size64 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    throw OutOfMemory(std::string(kContentOutOfMemory), kTooLarge);
  }
  const auto size = static_cast<std::size_t>(size64);
  if (size > wholeLimit) {  // to be read in pieces
    content.clear();
    if (stamp != nullptr) *stamp = StampOf(info);
    return true;
  }

  // As on POSIX systems: the buffer "content" already has serves when it is large enough.
  std::string bytes;
  try {
    if (content.capacity() >= size) {
      bytes.swap(content);
    } else {
      bytes.reserve(KeptBufferCapacity(size));
    }
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kContentOutOfMemory), Reason(ERROR_NOT_ENOUGH_MEMORY));
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD piece = left > kPiece ? kPiece : static_cast<DWORD>(left);
    DWORD got = 0;
    if (Calls().ReadFile(file.get(), bytes.data() + done, piece, &got, nullptr) == FALSE) {
      throw Error(std::string(kStreamReadError), Reason(::GetLastError()));
    }
    if (got == 0) throw Error(std::string(kStreamReadError), "the file ended before its size");
    done += got;
  }
  file.Close();
  content.swap(bytes);
  if (stamp != nullptr) *stamp = StampOf(info);
  return true;
}

void ReadThrough(const std::string& path, const FileStamp& read, StreamReplacer& stream,
                 const std::function<void(const std::string&)>& output) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  Handle file = OpenExclusive(path, GENERIC_READ, kCannotOpenFile, info, error);
  if (!file.valid()) FailWithError(kCannotOpenFile, path, error);
  if (StampOf(info) != read) Fail(kFileChanged, path, kChangedCause);
  Pump(file.get(), read.size, stream, [&](const std::string& piece) {
    if (output) output(piece);
  });
}

std::optional<std::string> FindIgnoringCase(const std::string& path, bool /*windowsLetters*/) {
  // Windows' file systems find names in any letter case themselves: the entry exists or it does not.
  if (Calls().GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return path;
}

void CheckRewriteNames(const std::string& path) {
  // The ...A functions take a name of at most MAX_PATH characters once in UTF-16 (a buffer of MAX_PATH
  // + 1 with its terminating NUL), and a name without the \\?\ prefix must also make a full path of
  // fewer than MAX_PATH characters (Wine takes one more). The temporary file's name is as long as any
  // that TemporaryName makes.
  const std::string temporary =
      ExtractFilePath(path) + std::string(kTemporaryPrefix) + std::string(kTemporaryLetters, 'x');
  const std::wstring wide = Wide(temporary);
  bool tooLong = wide.size() > MAX_PATH;
  if (!tooLong && wide.rfind(L"\\\\?\\", 0) != 0) {
    // The length of the full path with its terminating NUL; 0 when the system cannot say, and the
    // rewrite then meets whatever it meets.
    const DWORD full = Calls().GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    tooLong = full > MAX_PATH;
  }
  if (tooLong) Fail(kCannotCreateFile, path, kTemporaryTooLong);
}

BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id) {
  if (IsDeviceName(backupPath)) {
    cause = "a device";
    return BackupOutcome::NameTaken;
  }
  const DWORD attributes = Calls().GetFileAttributesA(backupPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return BackupOutcome::Made;
    cause = Reason(error);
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
  Handle entry(Calls().CreateFileA(backupPath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry.valid()) {
    cause = Reason(::GetLastError());
    return BackupOutcome::NotMade;
  }
  if (Calls().GetFileType(entry.get()) != FILE_TYPE_DISK) {
    cause = "a device";
    return BackupOutcome::NameTaken;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (Calls().GetFileInformationByHandle(entry.get(), &info) == FALSE) {
    cause = Reason(::GetLastError());
    return BackupOutcome::NotMade;
  }
  id = IdOf(info);
  return BackupOutcome::Kept;
}

WriteResult detail::Rewrite(const std::string& path, const std::string& backupPath,
                            std::span<const std::string_view> content, const FileStamp& read, StreamReplacer* stream,
                            bool unchanged) {
  // Opening the file for writing checks that it may be written and keeps every other program out
  // (share mode 0) while the backup and the new file are made. Read access serves a backup copy.
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  Handle target = OpenExclusive(path, GENERIC_READ | GENERIC_WRITE, kCannotCreateFile, info, error);
  if (!target.valid()) FailWithError(kCannotCreateFile, path, error);
  if (StampOf(info) != read) Fail(kFileChanged, path, kChangedCause);
  if (unchanged) {
    WriteResult result;
    if (TouchUnchanged(path, backupPath, content, read, stream != nullptr, target, result)) return result;
  }
  // From here on names are made beside the file: a name too long is refused before anything is made.
  CheckRewriteNames(path);
  const std::string folder = ExtractFilePath(path);

  // A failure leaves the files as they were: the handles go first (a backup that names the open file
  // cannot be deleted while share mode 0 holds it), then the new file and a backup made here.
  WriteResult result;
  std::string temporary;
  Handle out;
  bool backupMade = false;
  struct Rollback {
    Handle& target;
    Handle& out;
    std::string& temporary;
    const std::string& backupPath;
    bool& backupMade;
    bool done = false;
    ~Rollback() {
      if (done) return;
      out.Close();
      target.Close();
      RemoveNamed(kNewContent, temporary);
      if (backupMade) Calls().DeleteFileA(backupPath.c_str());
    }
  } rollback{target, out, temporary, backupPath, backupMade};

  // The backup: a second name for the very file, made beside the open handle (a link needs no access
  // to the file's data, which share mode 0 would refuse); a copy where the volume has no links. An
  // existing entry of that name is never replaced.
  if (!backupPath.empty()) {
    if (Calls().CreateHardLinkA(backupPath.c_str(), path.c_str(), nullptr) != FALSE) {
      result.backup = BackupOutcome::Made;
      result.backupId = read.id;
      backupMade = true;
    } else if (const DWORD linkError = ::GetLastError(); LinksRefused(linkError)) {
      backupMade = CopyForBackup(target.get(), info, path, backupPath, folder, result);
    } else {
      result.backup = BackupRefused(linkError, backupPath, result);
    }
  }

  out = CreateTemporary(folder, temporary, kNewContent, error);
  if (!out.valid()) FailWithError(kCannotCreateFile, path, error);
  if (stream == nullptr) {
    if (!WritePieces(out.get(), content, error)) FailWithError(kStreamWriteError, path, error);
  } else {
    // The file's own bytes, read again through the handle that holds it (a second open would meet
    // its share mode 0), at offsets of their own: a backup copy has read it already.
    Pump(target.get(), read.size, *stream, [&](const std::string& piece) {
      if (!WriteAll(out.get(), piece.data(), piece.size(), error)) FailWithError(kStreamWriteError, path, error);
    });
  }
  // What the old file has of its own beyond its content goes to the new one.
  if (!TakeIdentity(out.get(), info, /*allTimes=*/false)) FailWithLastError(kCannotCreateFile, path);
  TakeAccessControl(target.get(), out.get());
  // Without a new backup the new file replaces the only copy of the content: it must be on disk
  // before it takes the old file's place.
  if (result.backup != BackupOutcome::Made && Calls().FlushFileBuffers(out.get()) == FALSE) {
    FailWithLastError(kStreamWriteError, path);
  }
  if (!out.Close()) FailWithLastError(kStreamWriteError, path);

  // The move, in the window described at the top of this file. Share mode 0 has kept every other
  // program from changing the file since the stamp was checked.
  target.Close();
  if (Calls().MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ==
      FALSE) {
    FailWithLastError(kCannotCreateFile, path);
  }
  Forget(kNewContent);
  rollback.done = true;
  return result;
}

void RemoveTemporaryFilesOnSignals() { ::SetConsoleCtrlHandler(&RemovePendingAndEnd, TRUE); }

}  // namespace quenlow::files
