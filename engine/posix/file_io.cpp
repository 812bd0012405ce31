// Whole-file access on POSIX systems: open(2) with O_NONBLOCK so that no FIFO or device can make a
// read wait, flock(2) for the "no sharing" rule, link(2) for backups, and a new file renamed over
// the original for every rewrite (made without a name where the system can, named just before the
// rename, so that a killed run leaves no temporary file behind).
#include "engine/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "engine/error.h"
#include "engine/large_pages.h"

namespace quenlow::files {
namespace {

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns false when close reports an error (a delayed write error, for instance).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

[[noreturn]] void Fail(std::string_view format, const std::string& path) {
  throw Error(FormatPath(format, path));
}

bool LockExclusive(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Opens the regular file at "path" and locks it, leaving its status in "st". Returns an invalid
// descriptor with errno set when open fails; throws "format" when the entry is not a regular file or
// is locked.
Descriptor OpenLocked(const std::string& path, int access, std::string_view format, struct stat& st) {
  Descriptor fd(::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return fd;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !LockExclusive(fd.get())) {
    Fail(format, path);
  }
  return fd;
}

std::string NativeFolder(const std::string& path);

// A name for a new file in "folder": ".quenlow-" and six characters. Names are drawn from the
// process id (taken once: a child of a fork that meets a name of its parent takes the next) and a
// counter, so that they do not repeat within a run.
std::string TemporaryName(const std::string& folder) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::atomic<uint64_t> counter{0};
  static const auto process = static_cast<uint64_t>(::getpid());
  uint64_t bits = (process << 24) + counter.fetch_add(1, std::memory_order_relaxed);
  bits *= 0x9E3779B97F4A7C15ULL;  // spread consecutive numbers over all six characters
  char suffix[7];
  for (char& c : std::span(suffix, 6)) {
    c = kDigits[bits % 36];
    bits /= 36;
  }
  suffix[6] = '\0';
  return folder + ".quenlow-" + suffix;
}

#ifdef O_TMPFILE
// The path through which the open file "fd" can be named.
std::string ProcSelfFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

// How many names are tried before giving up, as with mkstemp: a name that exists (left by another
// process) is skipped, and the bound ends the search in a folder full of such names.
constexpr int kNameAttempts = 100;

// Creates the new file for the rewrite of "path" in its folder, opened for writing, with "mode" asked
// for at creation, so that with the usual file mask no change of mode follows. Where the system can,
// the file has no name until NameTemporary gives it one just before it replaces "path": a run that
// is killed while it writes leaves nothing behind. Elsewhere it is created under a name at once,
// left in "temporary". Returns an invalid descriptor when no file can be made.
Descriptor CreateTemporary(const std::string& path, mode_t mode, std::string& temporary) {
  const std::string folder = NativeFolder(path);
  temporary.clear();
#ifdef O_TMPFILE
  {
    Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    // Naming the file later goes through /proc/self/fd (the other way, linkat with AT_EMPTY_PATH,
    // needs a privilege); without it, or without O_TMPFILE on this file system, a named file is made.
    if (fd.valid() && ::access(ProcSelfFd(fd.get()).c_str(), F_OK) == 0) return fd;
  }
#endif
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary = TemporaryName(folder);
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.valid()) return fd;
    temporary.clear();
    if (errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return Descriptor(-1);
}

// Gives the file "fd" that CreateTemporary made without a name a name in the folder of "path",
// left in "temporary". Returns false when it cannot; a file made with a name keeps it.
bool NameTemporary(int fd, const std::string& path, std::string& temporary) {
  if (!temporary.empty()) return true;
#ifdef O_TMPFILE
  const std::string self = ProcSelfFd(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(NativeFolder(path));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
#else
  static_cast<void>(fd);
  static_cast<void>(path);
#endif
  return false;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

// Renames "from" to "to" unless an entry named "to" exists. Returns false when it does not rename.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
#endif
  // No atomic form on this system or file system: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The folder of a native path, with its trailing '/', or "" for the current folder.
std::string NativeFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool ReadFile(const std::string& path, std::string& content) {
  struct stat st {};
  Descriptor fd = OpenLocked(path, O_RDONLY, kCannotOpenFile, st);
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail(kCannotOpenFile, path);
  }
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    throw OutOfMemory(std::string(kContentOutOfMemory), std::string(kTooLargeCause));
  }
  const auto size = static_cast<std::size_t>(st.st_size);

  // The content goes into the buffer "content" already has when it is large enough: memory that is
  // mapped already costs no page faults, and only the bytes beyond its current length are
  // zero-filled before the read overwrites them. A fresh buffer for a large file gets large pages.
  std::string bytes;
  try {
    if (content.capacity() >= size) {
      bytes.swap(content);
    } else {
      bytes.reserve(size);
      AdviseLargePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kContentOutOfMemory));
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw Error(std::string(kStreamReadError));
    done += static_cast<std::size_t>(got);
  }
  fd.Close();
  content.swap(bytes);
  return true;
}

std::optional<std::string> FindIgnoringCase(const std::string& path) {
  std::string found;
  std::size_t begin = 0;
  if (!path.empty() && path.front() == '/') {
    found = "/";
    begin = 1;
  }
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(begin, end - begin);
    const bool more = end < path.size();
    if (!component.empty()) {
      struct stat st {};
      const std::string asWritten = found + component;
      if (::lstat(asWritten.c_str(), &st) == 0) {
        found = asWritten;
      } else {
        if (errno != ENOENT || component == "." || component == "..") return std::nullopt;
        DIR* dir = ::opendir(found.empty() ? "." : found.c_str());
        if (dir == nullptr) return std::nullopt;
        std::string match;
        int matches = 0;
        while (const dirent* entry = ::readdir(dir)) {
          if (EqualsIgnoringAsciiCase(entry->d_name, component)) {
            match = entry->d_name;
            ++matches;
          }
        }
        ::closedir(dir);
        if (matches != 1) return std::nullopt;
        found += match;
      }
    }
    if (more) found += '/';
    begin = end + 1;
  }
  return found;
}

BackupOutcome WriteRepaired(const std::string& path, const std::string& backupPath,
                            const std::string& content) {
  // Opening the file for writing checks that it may be written and takes the lock for the rewrite.
  struct stat st {};
  Descriptor target = OpenLocked(path, O_WRONLY, kCannotCreateFile, st);
  if (!target.valid()) Fail(kCannotCreateFile, path);

  BackupOutcome outcome = BackupOutcome::InPlace;
  bool renameToBackup = false;
  bool linked = false;
  if (!backupPath.empty()) {
    outcome = BackupOutcome::NotMade;
    if (::link(path.c_str(), backupPath.c_str()) == 0) {
      outcome = BackupOutcome::Made;
      linked = true;
    } else if (errno == EEXIST) {
      outcome = BackupOutcome::Kept;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV) {
      renameToBackup = true;  // no hard links here: the file itself moves to the backup name
    }
  }

  // A failure leaves the files as they were: the backup link made here goes again (the file it
  // names is untouched), and so does the temporary file; a file moved to its backup name is put back.
  std::string temporary;
  bool movedToBackup = false;
  auto undo = [&] {
    if (!temporary.empty()) ::unlink(temporary.c_str());
    if (linked) ::unlink(backupPath.c_str());
    if (movedToBackup) RenameNoReplace(backupPath, path);
  };
  Descriptor out = CreateTemporary(path, st.st_mode & 07777, temporary);
  if (!out.valid()) {
    undo();
    Fail(kCannotCreateFile, path);
  }

  // The file mask may have taken bits off the mode asked for at creation, and a file repaired by
  // root should keep its owner: change what differs (a file system without owners refuses a change
  // of owner, harmlessly).
  struct stat made {};
  if (::fstat(out.get(), &made) != 0) {
    undo();
    Fail(kCannotCreateFile, path);
  }
  static const bool root = ::geteuid() == 0;
  if (root && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
    [[maybe_unused]] const int chowned = ::fchown(out.get(), st.st_uid, st.st_gid);
    made.st_mode = static_cast<mode_t>(~0);  // a change of owner can drop the set-id bits
  }
  if ((made.st_mode & 07777) != (st.st_mode & 07777) && ::fchmod(out.get(), st.st_mode & 07777) != 0) {
    undo();
    Fail(kCannotCreateFile, path);
  }
#ifdef __linux__
  // Allocating the file's blocks before the write spares the rename below a flush: ext4 writes out
  // a file's not yet allocated blocks at once when it is renamed over another (its guard for
  // programs that replace files without fsync), which would make every rewrite wait for the disk.
  // A refusal (no such call on this file system, a full disk, a size limit) changes nothing: the
  // write then meets the same condition and reports it.
  if (!content.empty()) {
    [[maybe_unused]] const int allocated =
        ::fallocate(out.get(), 0, 0, static_cast<off_t>(content.size()));
  }
#endif
  if (!WriteAll(out.get(), content.data(), content.size())) {
    undo();
    throw Error(std::string(kStreamWriteError));
  }

  if (renameToBackup) {
    movedToBackup = RenameNoReplace(path, backupPath);
    outcome = movedToBackup ? BackupOutcome::Made : BackupOutcome::NotMade;
    if (!movedToBackup && errno == EEXIST) outcome = BackupOutcome::Kept;
  }
  // Without a new backup the new file replaces the only copy of the content: it must be on disk
  // before its name takes the old file's place.
  if (outcome != BackupOutcome::Made && ::fsync(out.get()) != 0) {
    undo();
    throw Error(std::string(kStreamWriteError));
  }
  if (!NameTemporary(out.get(), path, temporary)) {
    undo();
    Fail(kCannotCreateFile, path);
  }
  if (!out.Close()) {
    undo();
    throw Error(std::string(kStreamWriteError));
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    undo();
    Fail(kCannotCreateFile, path);
  }
  return outcome;
}

}  // namespace quenlow::files
