// Whole-file access on POSIX systems: open(2) with O_NONBLOCK so that no FIFO or device can make a
// read wait, flock(2) for the "no sharing" rule, link(2) for backups, and a temporary file renamed
// over the original for every rewrite.
#include "engine/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "engine/error.h"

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

// Opens the regular file at "path" and locks it. Returns an invalid descriptor with errno set when
// open fails; throws "format" when the entry is not a regular file or is locked.
Descriptor OpenLocked(const std::string& path, int access, std::string_view format) {
  Descriptor fd(::open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !LockExclusive(fd.get())) {
    Fail(format, path);
  }
  return fd;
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
  Descriptor fd = OpenLocked(path, O_RDONLY, kCannotOpenFile);
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail(kCannotOpenFile, path);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Fail(kCannotOpenFile, path);
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    throw OutOfMemory(std::string(kContentOutOfMemory));
  }
  const auto size = static_cast<std::size_t>(st.st_size);

  std::string bytes;
  try {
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
  content = std::move(bytes);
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
  Descriptor target = OpenLocked(path, O_WRONLY, kCannotCreateFile);
  if (!target.valid()) Fail(kCannotCreateFile, path);
  struct stat st {};
  if (::fstat(target.get(), &st) != 0) Fail(kCannotCreateFile, path);

  BackupOutcome outcome = BackupOutcome::InPlace;
  bool renameToBackup = false;
  if (!backupPath.empty()) {
    outcome = BackupOutcome::NotMade;
    if (::link(path.c_str(), backupPath.c_str()) == 0) {
      outcome = BackupOutcome::Made;
    } else if (errno == EEXIST) {
      outcome = BackupOutcome::Kept;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV) {
      renameToBackup = true;  // no hard links here: the file itself moves to the backup name
    }
  }

  std::string temporary = NativeFolder(path) + ".quenlow-XXXXXX";
  Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!out.valid()) Fail(kCannotCreateFile, path);

  bool movedToBackup = false;
  // Removes the temporary file and puts a file that was moved to its backup name back in place.
  auto undo = [&] {
    ::unlink(temporary.c_str());
    if (movedToBackup) RenameNoReplace(backupPath, path);
  };

  if (::geteuid() == 0) {
    // Keep the owner of a file repaired by root; a file system without owners refuses, harmlessly.
    [[maybe_unused]] const int chowned = ::fchown(out.get(), st.st_uid, st.st_gid);
  }
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) {
    undo();
    Fail(kCannotCreateFile, path);
  }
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
  if ((outcome != BackupOutcome::Made && ::fsync(out.get()) != 0) || !out.Close()) {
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
