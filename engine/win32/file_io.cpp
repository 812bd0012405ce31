// Whole-file access on Windows: CreateFileA with share mode 0 for the "no sharing" rule, a check of
// the handle's type so that no device, pipe or folder is ever read, CreateHardLinkA for backups (a
// copy where the volume has no hard links), and a new file put in the original's place with
// ReplaceFileA for every rewrite. Names are the project's bytes in the ANSI code page, passed to the
// ...A functions unchanged.
//
// The window that Windows leaves open: ReplaceFileA opens the file it replaces itself (with
// GENERIC_READ and DELETE, sharing read, write and delete), so the handle that keeps other programs
// out of the file during the rewrite (share mode 0) must be closed first. It is given up for a
// handle that shares reading and deleting only, which ReplaceFileA can work beside and which still
// keeps every writer out while the file is replaced. Between the two opens (a few microseconds) a
// program can open the file: one that shares nothing makes the second open fail and the rewrite is
// abandoned with everything as it was; one that shares everything could write into the old file,
// which a backup made as a hard link still names.
#include "engine/file_io.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "engine/paths.h"
#include "engine/win32/system_calls.h"

namespace quenlow::files {

Win32CallTable& Win32Calls() {
  static Win32CallTable table;
  return table;
}

namespace {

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
  // Closes now; returns false when CloseHandle reports an error.
  bool Close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || Win32Calls().CloseHandle(handle) != FALSE;
  }

 private:
  HANDLE handle_;
};

// The reason the system gives for "error", as the user reads it: the system's message text without
// its line end and full stop, or "locked by another program" for a file that another program has
// open.
std::string Reason(DWORD error) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return "locked by another program";
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason;
  if (length != 0 && text != nullptr) reason.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' ||
                             reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

[[noreturn]] void Fail(std::string_view format, const std::string& path, std::string reason) {
  throw Error(FormatPath(format, path), std::move(reason));
}

[[noreturn]] void Fail(std::string_view format, const std::string& path, DWORD error) {
  Fail(format, path, Reason(error));
}

[[noreturn]] void FailWrite(DWORD error) { throw Error(std::string(kStreamWriteError), Reason(error)); }

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Opens the regular file at "path" with share mode 0 and learns its information. Returns an invalid
// handle, with the error in "error", when CreateFileA fails; throws "format" when the entry is no
// regular file on a disk (a device such as NUL or COM1, a pipe, a folder) or, for writing, carries
// the read-only attribute.
Handle OpenExclusive(const std::string& path, DWORD access, std::string_view format,
                     BY_HANDLE_FILE_INFORMATION& info, DWORD& error) {
  Handle file(Win32Calls().CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    error = ::GetLastError();
    return file;
  }
  // A device opens like a file (CreateFileA on "CON", "NUL", "COM1" or "\\.\x" opens the device):
  // it is refused here, before a byte is read from it or written to it.
  if (Win32Calls().GetFileType(file.get()) != FILE_TYPE_DISK) Fail(format, path, "not a file but a device or pipe");
  if (Win32Calls().GetFileInformationByHandle(file.get(), &info) == FALSE) Fail(format, path, ::GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) Fail(format, path, "a folder");
  // Windows refuses write access to such a file by itself, but not to every caller (an
  // administrator's backup rights, or Wine run by root): the attribute is the user's word.
  if ((access & GENERIC_WRITE) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    Fail(format, path, "the file is read-only");
  }
  return file;
}

uint64_t FileSize(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// The largest piece handed to one ReadFile or WriteFile call.
constexpr DWORD kPiece = DWORD{1} << 30;

bool WriteAll(HANDLE file, const char* data, std::size_t size, DWORD& error) {
  while (size > 0) {
    const DWORD piece = size > kPiece ? kPiece : static_cast<DWORD>(size);
    DWORD written = 0;
    if (Win32Calls().WriteFile(file, data, piece, &written, nullptr) == FALSE) {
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

// A name for a new file in "folder": ".quenlow-" and six characters, drawn from the process id and a
// counter so that they do not repeat within a run.
std::string TemporaryName(const std::string& folder) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::atomic<uint64_t> counter{0};
  static const auto process = static_cast<uint64_t>(::GetCurrentProcessId());
  uint64_t bits = (process << 24) + counter.fetch_add(1, std::memory_order_relaxed);
  bits *= 0x9E3779B97F4A7C15ULL;  // spread consecutive numbers over all six characters
  std::string name = folder + ".quenlow-";
  for (int i = 0; i < 6; ++i) {
    name += kDigits[bits % 36];
    bits /= 36;
  }
  return name;
}

// How many names are tried before giving up: a name that exists (left by a run that was ended) is
// skipped, and the bound ends the search in a folder full of such names.
constexpr int kNameAttempts = 100;

// Creates the new file for the rewrite of "path" in its folder (CREATE_NEW, share mode 0), its name
// left in "temporary". Returns an invalid handle, with the error in "error", when no file can be made.
Handle CreateTemporary(const std::string& path, std::string& temporary, DWORD& error) {
  const std::string folder = ExtractFilePath(path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(folder);
    Handle file(Win32Calls().CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return file;
    error = ::GetLastError();
    temporary.clear();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
  }
  return Handle();
}

// Gives "file" the creation time and the attributes of the file that "info" describes (and, when
// "allTimes", its last access and write times too). Attributes that belong to no new file (folder,
// read-only, compressed, encrypted and the like) are not copied.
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
  constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  basic.FileAttributes = info.dwFileAttributes & kKept;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return Win32Calls().SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// Makes "backupPath" a copy of the file open as "source" (read from its start): a new file
// (CREATE_NEW, so an existing one is never replaced) with the source's bytes, times and attributes,
// flushed to disk, since it is to hold the only copy of the old content. Returns Made, Kept when an
// entry named "backupPath" exists, or NotMade (with nothing left behind) when the copy cannot be made.
BackupOutcome CopyBackup(HANDLE source, const BY_HANDLE_FILE_INFORMATION& info, const std::string& backupPath) {
  Handle backup(Win32Calls().CreateFileA(backupPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!backup.valid()) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? BackupOutcome::Kept : BackupOutcome::NotMade;
  }
  bool copied = true;
  try {
    std::vector<char> buffer(std::size_t{1} << 20);
    uint64_t left = FileSize(info);
    while (copied && left > 0) {
      const DWORD want = left < buffer.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(buffer.size());
      DWORD got = 0;
      DWORD error = 0;
      copied = Win32Calls().ReadFile(source, buffer.data(), want, &got, nullptr) != FALSE && got > 0 &&
               WriteAll(backup.get(), buffer.data(), got, error);
      left -= got;
    }
  } catch (const std::bad_alloc&) {
    copied = false;
  }
  copied = copied && TakeIdentity(backup.get(), info, /*allTimes=*/true) &&
           Win32Calls().FlushFileBuffers(backup.get()) != FALSE;
  if (!backup.Close()) copied = false;
  if (!copied) {
    Win32Calls().DeleteFileA(backupPath.c_str());
    return BackupOutcome::NotMade;
  }
  return BackupOutcome::Made;
}

// The full path of "path", for ReplaceFileA (Wine's refuses relative names). "path" itself when
// there is none.
std::string FullPath(const std::string& path) {
  std::string full(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = Win32Calls().GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length, '\0');
  }
  return path;
}

// Errors of ReplaceFileA that mean the file system cannot do it at all; MoveFileExA serves then.
bool ReplaceUnsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_INVALID_PARAMETER;
}

// Errors of CreateHardLinkA that mean the volume has no hard links (FAT, many network shares) or
// the file has as many as it may.
bool LinksUnsupported(DWORD error) {
  return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED ||
         error == ERROR_NOT_SAME_DEVICE || error == ERROR_TOO_MANY_LINKS || error == ERROR_INVALID_PARAMETER;
}

}  // namespace

bool ReadFile(const std::string& path, std::string& content) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  Handle file = OpenExclusive(path, GENERIC_READ, kCannotOpenFile, info, error);
  if (!file.valid()) {
    if (IsMissing(error)) return false;
    Fail(kCannotOpenFile, path, error);
  }
  const uint64_t size64 = FileSize(info);
  if (size64 > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    throw OutOfMemory(std::string(kContentOutOfMemory));
  }
  const auto size = static_cast<std::size_t>(size64);

  // As on POSIX systems: the buffer "content" already has serves when it is large enough.
  std::string bytes;
  try {
    if (content.capacity() >= size) bytes.swap(content);
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kContentOutOfMemory));
  }
  std::size_t done = 0;
  while (done < size) {
    const std::size_t left = size - done;
    const DWORD piece = left > kPiece ? kPiece : static_cast<DWORD>(left);
    DWORD got = 0;
    if (Win32Calls().ReadFile(file.get(), bytes.data() + done, piece, &got, nullptr) == FALSE) {
      throw Error(std::string(kStreamReadError), Reason(::GetLastError()));
    }
    if (got == 0) throw Error(std::string(kStreamReadError));
    done += got;
  }
  file.Close();
  content.swap(bytes);
  return true;
}

std::optional<std::string> FindIgnoringCase(const std::string& path) {
  // Windows' file systems find names in any letter case themselves: the entry exists or it does not.
  if (Win32Calls().GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return path;
}

BackupOutcome WriteRepaired(const std::string& path, const std::string& backupPath, const std::string& content) {
  // Opening the file for writing checks that it may be written and keeps every other program out
  // (share mode 0) while the backup and the new file are made. Read access serves a backup copy.
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
  Handle target = OpenExclusive(path, GENERIC_READ | GENERIC_WRITE, kCannotCreateFile, info, error);
  if (!target.valid()) Fail(kCannotCreateFile, path, error);

  // The backup: a second name for the very file, made beside the open handle (making a link needs no
  // access to the file's data, which share mode 0 would refuse); a copy where the volume has no
  // links. An existing entry of that name is never replaced.
  BackupOutcome outcome = BackupOutcome::InPlace;
  bool backupMade = false;
  if (!backupPath.empty()) {
    if (Win32Calls().CreateHardLinkA(backupPath.c_str(), path.c_str(), nullptr) != FALSE) {
      outcome = BackupOutcome::Made;
    } else {
      const DWORD linkError = ::GetLastError();
      if (linkError == ERROR_ALREADY_EXISTS || linkError == ERROR_FILE_EXISTS) {
        outcome = BackupOutcome::Kept;
      } else if (LinksUnsupported(linkError)) {
        outcome = CopyBackup(target.get(), info, backupPath);
      } else {
        outcome = BackupOutcome::NotMade;
      }
    }
    backupMade = outcome == BackupOutcome::Made;
  }

  // A failure leaves the files as they were: the handles go first (a backup that names the open file
  // cannot be deleted while share mode 0 holds it), then the new file and a backup made here.
  std::string temporary;
  Handle out;
  auto undo = [&] {
    out.Close();
    target.Close();
    if (!temporary.empty()) Win32Calls().DeleteFileA(temporary.c_str());
    if (backupMade) Win32Calls().DeleteFileA(backupPath.c_str());
  };
  out = CreateTemporary(path, temporary, error);
  if (!out.valid()) {
    undo();
    Fail(kCannotCreateFile, path, error);
  }
  if (!WriteAll(out.get(), content.data(), content.size(), error)) {
    undo();
    FailWrite(error);
  }
  // ReplaceFileA gives the new file the old one's attributes, creation time and security; set the
  // first two here as well, for MoveFileExA and for implementations that keep only the security.
  if (!TakeIdentity(out.get(), info, /*allTimes=*/false)) {
    error = ::GetLastError();
    undo();
    Fail(kCannotCreateFile, path, error);
  }
  // Without a new backup the new file replaces the only copy of the content: it must be on disk
  // before it takes the old file's place.
  if (outcome != BackupOutcome::Made && Win32Calls().FlushFileBuffers(out.get()) == FALSE) {
    error = ::GetLastError();
    undo();
    FailWrite(error);
  }
  if (!out.Close()) {
    error = ::GetLastError();
    undo();
    FailWrite(error);
  }

  // The hand-over described at the top of this file: share mode 0 is given up for a handle that
  // still keeps writers out while ReplaceFileA works.
  target.Close();
  target = Handle(Win32Calls().CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target.valid()) {
    error = ::GetLastError();
    undo();
    Fail(kCannotCreateFile, path, error);
  }
  const std::string fullPath = FullPath(path);
  const std::string fullTemporary = FullPath(temporary);
  if (Win32Calls().ReplaceFileA(fullPath.c_str(), fullTemporary.c_str(), nullptr,
                                REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                nullptr) != FALSE) {
    target.Close();
    return outcome;
  }
  error = ::GetLastError();
  target.Close();
  if (ReplaceUnsupported(error)) {
    // No ReplaceFile on this file system: a rename over the file, which needs it closed.
    if (Win32Calls().MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
        FALSE) {
      return outcome;
    }
    error = ::GetLastError();
  } else if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
             Win32Calls().GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
             ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    // ReplaceFileA removed the old file but could not give the new one its name: finish the move,
    // which never replaces anything, rather than lose both. Should even that fail, the new file is
    // kept under its temporary name, since it may now hold the only copy of the content.
    if (Win32Calls().MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) return outcome;
    error = ::GetLastError();
    throw Error(FormatPath(kCannotCreateFile, path), Reason(error) + "; the repaired content is in " + temporary);
  }
  undo();
  Fail(kCannotCreateFile, path, error);
}

}  // namespace quenlow::files
