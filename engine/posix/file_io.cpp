// Whole-file access on POSIX systems: each entry looked at before it is opened, so that no FIFO,
// device or socket is ever opened, and open(2) with O_NONBLOCK, so that none can make a read wait
// should one take a file's place in between; flock(2) and an open-file-description record lock for
// the "no sharing" rule, a hard link to the very file that was opened for backups (a flushed copy
// where links are refused), and a new file renamed over the original for every rewrite (made without
// a name where the system can, named just before the rename, so that a killed run leaves no
// temporary file behind). Every system call that touches a file goes through the table of calls.h.
#include "engine/file_io.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/ascii.h"
#include "engine/error.h"
#include "engine/large_pages.h"
#include "engine/paths.h"
#include "engine/posix/calls.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quenlow::files {
namespace {

using posix::Calls;

// The causes that are no system error texts.
constexpr char kLocked[] = "locked by another program";
constexpr char kNotRegular[] = "not a regular file";
constexpr char kTooLarge[] = "files of 2 GiB or more are not supported";
constexpr char kChangedCause[] = "another program changed or replaced it";

// The system's text for the error "error" ("No space left on device").
std::string Reason(int error) { return std::generic_category().message(error); }

[[noreturn]] void Fail(std::string_view format, const std::string& path, std::string cause) {
  throw Error(FormatPath(format, path), std::move(cause));
}

[[noreturn]] void FailWithErrno(std::string_view format, const std::string& path) {
  Fail(format, path, Reason(errno));
}

// Owns one file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) Calls().close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; returns false when close reports an error (a delayed write error, for instance).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return Calls().close(fd) == 0;
  }

 private:
  int fd_;
};

FileStamp StampOf(const struct stat& st) {
  return FileStamp{FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                   static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool HeldByAnother(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

// Takes the locks of the "no sharing" rule on the open file "fd": an exclusive flock, and a record
// lock of the whole file owned by this open file description (the lock of programs that use fcntl
// or lockf): a write lock when "fd" is open for writing, a read lock after a check that no other
// program holds one of either kind when it is open for reading. Returns 0, or the errno of the
// refusal (EWOULDBLOCK: another program holds a lock).
int Lock(int fd, bool writing) {
  int rc;
  do {
    rc = Calls().flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
#ifdef F_OFD_SETLK
  struct flock lock {};
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file, however long it grows
  lock.l_type = F_WRLCK;
  if (!writing) {
    if (Calls().fcntl(fd, F_OFD_GETLK, &lock) != 0) return errno == EINVAL ? 0 : errno;
    if (lock.l_type != F_UNLCK) return EWOULDBLOCK;
    lock = {};
    lock.l_whence = SEEK_SET;
    lock.l_type = F_RDLCK;
  }
  // EINVAL: a system without locks of this kind; flock alone then keeps the rule.
  if (Calls().fcntl(fd, F_OFD_SETLK, &lock) != 0 && errno != EINVAL) return errno;
#else
  static_cast<void>(writing);
#endif
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens the regular file at "path" with "access", leaving the opened file's status in "st", without
// ever opening anything else: the entry is looked at first (its link followed, as the open follows
// it), and one that is no regular file is refused with "format" before any open, since opening a
// device or a FIFO can act (allocate a terminal, rewind a tape, release a FIFO's writer). With
// "expected", an entry that is another file than that one is refused as changed, before any open.
// The file opened must be the one looked at: an entry replaced in between by no regular file is
// refused as such (what was opened is what the user reads about), and one replaced by another regular
// file is refused as changed, as a file replaced between its read and its rewrite is. Returns an
// invalid descriptor with errno set when the entry cannot be looked at or opened.
Descriptor OpenExamined(const std::string& path, int access, std::string_view format, struct stat& st,
                        const FileId* expected = nullptr) {
  struct stat seen {};
  if (Calls().stat(path.c_str(), &seen) != 0) return Descriptor(-1);
  if (expected != nullptr && StampOf(seen).id != *expected) Fail(kFileChanged, path, kChangedCause);
  if (!S_ISREG(seen.st_mode)) Fail(format, path, kNotRegular);
  Descriptor fd(Calls().open(path.c_str(), access | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (!fd.valid()) return fd;
  if (Calls().fstat(fd.get(), &st) != 0) FailWithErrno(format, path);
  if (!SameFile(st, seen)) {
    if (!S_ISREG(st.st_mode)) Fail(format, path, kNotRegular);
    Fail(kFileChanged, path, kChangedCause);
  }
  return fd;
}

// Opens the regular file at "path" as OpenExamined does and locks it, leaving its status in "st".
// Returns an invalid descriptor with errno set when the entry cannot be looked at or opened; throws
// "format" when it is not a regular file or is locked.
Descriptor OpenLocked(const std::string& path, int access, std::string_view format, struct stat& st) {
  Descriptor fd = OpenExamined(path, access, format, st);
  if (!fd.valid()) return fd;
  if (const int error = Lock(fd.get(), access != O_RDONLY)) {
    Fail(format, path, HeldByAnother(error) ? kLocked : Reason(error));
  }
  return fd;
}

// --- Named temporary files and the signals that must remove them ----------------------------------

// The named files of the rewrites that are going on, for the handler of
// RemoveTemporaryFilesOnSignals: for each thread that rewrites (a run with several jobs has several),
// the new content and the copy made for a backup. Each slot is filled while the signals are held
// off, and its flag set only once the file exists under its name, so that the handler never removes
// a name that is not the rewrite's own.
enum Slot { kNewContent, kBackupCopy, kSlots };
struct PendingName {
  char path[PATH_MAX];
  volatile sig_atomic_t set;
};
// Rewrites at once that the handler knows of: quenlow-cli runs at most this many jobs. A thread
// beyond them (none of ours) rewrites all the same; only its names are not removed on a signal.
constexpr std::size_t kWriters = 256;
PendingName pending[kWriters][kSlots];
std::atomic<bool> rowTaken[kWriters];

// This thread's row of "pending": taken at its first rewrite, given back when the thread ends.
class PendingRow {
 public:
  PendingRow() {
    for (std::size_t i = 0; i < kWriters; ++i) {
      if (!rowTaken[i].exchange(true)) {
        row_ = pending[i];
        index_ = i;
        return;
      }
    }
  }
  PendingRow(const PendingRow&) = delete;
  PendingRow& operator=(const PendingRow&) = delete;
  ~PendingRow() {
    if (row_ == nullptr) return;
    for (std::size_t slot = 0; slot < kSlots; ++slot) row_[slot].set = 0;
    rowTaken[index_].store(false);
  }
  PendingName* get(Slot slot) { return row_ == nullptr ? nullptr : &row_[slot]; }

 private:
  PendingName* row_ = nullptr;
  std::size_t index_ = 0;
};

PendingName* PendingOf(Slot slot) {
  thread_local PendingRow row;
  return row.get(slot);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How many threads are between making a named file and recording its name, and whether the handler
// has begun: the handler waits for the first to reach 0 before it removes what is recorded, and no
// thread begins making a name once it has begun (the process is ending).
std::atomic<int> namingNow{0};
std::atomic<bool> ending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these");

// Holds the cleanup signals off for its lifetime, in this thread and, for the names it makes, in
// every other: a signal taken by another thread meanwhile waits for this one to record its name.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kCleanupSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    for (;;) {
      namingNow.fetch_add(1);
      if (!ending.load()) break;
      namingNow.fetch_sub(1);
      for (;;) ::pause();  // the handler is ending the process: make nothing more
    }
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() {
    namingNow.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

void Remember(Slot slot, const std::string& name) {
  PendingName* entry = PendingOf(slot);
  if (entry == nullptr) return;
  entry->set = 0;
  if (name.size() >= sizeof entry->path) return;  // too long to keep: the open would have failed
  std::memcpy(entry->path, name.c_str(), name.size() + 1);
  std::atomic_thread_fence(std::memory_order_release);  // the name is whole before the flag, for any thread
  entry->set = 1;
}

void Forget(Slot slot) {
  if (PendingName* entry = PendingOf(slot)) entry->set = 0;
}

// Removes the file named in "slot", if any, and forgets it.
void RemoveNamed(Slot slot, std::string& name) {
  if (name.empty()) return;
  Calls().unlink(name.c_str());
  Forget(slot);
  name.clear();
}

extern "C" void RemovePendingAndEnd(int signal) {
  const int savedErrno = errno;
  ending.store(true);
  while (namingNow.load() != 0) {
  }
  for (const auto& row : pending) {
    for (const PendingName& entry : row) {
      if (entry.set) ::unlink(entry.path);  // the system's own call: this runs in a signal handler
    }
  }
  errno = savedErrno;
  ::raise(signal);  // SA_RESETHAND restored the default action: the process ends as for the signal
}

// The names of temporary files: this prefix and six characters.
constexpr std::string_view kTemporaryPrefix = ".quenlow-";
constexpr std::size_t kTemporaryNameLength = kTemporaryPrefix.size() + 6;
static_assert(kTemporaryNameLength <= NAME_MAX, "a temporary file's own name always fits a folder");
constexpr char kTemporaryTooLong[] = "the temporary file's name beside it is too long";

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
  return folder + std::string(kTemporaryPrefix) + suffix;
}

// The path through which the open file "fd" can be named (where /proc is mounted).
std::string ProcSelfFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// How many names are tried before giving up, as with mkstemp: a name that exists (left by another
// process) is skipped, and the bound ends the search in a folder full of such names.
constexpr int kNameAttempts = 100;

// Creates a new file in "folder" (a native folder ending in '/', or "" for the current folder),
// opened for writing, with "mode" asked for at creation, so that with the usual file mask no change
// of mode follows. Where the system can, the file has no name until NameTemporary gives it one just
// before it is used: a run that is killed while it writes leaves nothing behind. Elsewhere it is
// created under a name at once, left in "temporary" and in "slot" for the signal handler. Returns an
// invalid descriptor, with errno set, when no file can be made.
Descriptor CreateTemporary(const std::string& folder, mode_t mode, std::string& temporary, Slot slot) {
  temporary.clear();
#ifdef O_TMPFILE
  {
    Descriptor fd(Calls().open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    // Naming the file later goes through /proc/self/fd (the other way, linkat with AT_EMPTY_PATH,
    // needs a privilege); without it, or without O_TMPFILE on this file system, a named file is made.
    if (fd.valid() && Calls().access(ProcSelfFd(fd.get()).c_str(), F_OK) == 0) return fd;
  }
#endif
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(folder);
    const SignalsHeld held;
    Descriptor fd(Calls().open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
    if (fd.valid()) {
      temporary = name;
      Remember(slot, temporary);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return Descriptor(-1);
}

// Gives the file "fd" that CreateTemporary made without a name a name in "folder", left in
// "temporary" and "slot". Returns false, with errno set, when it cannot; a file made with a name
// keeps it.
bool NameTemporary(int fd, const std::string& folder, std::string& temporary, Slot slot) {
  if (!temporary.empty()) return true;
#ifdef O_TMPFILE
  const std::string self = ProcSelfFd(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(folder);
    const SignalsHeld held;
    if (Calls().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary = name;
      Remember(slot, temporary);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
#else
  static_cast<void>(fd);
  static_cast<void>(folder);
  static_cast<void>(slot);
  errno = ENOTSUP;
#endif
  return false;
}

// Writes all of "data"; returns false, with errno set, when the file takes fewer bytes.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = Calls().write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::size_t TotalSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

// Writes the pieces one after another, gathered into as few calls as the system takes; returns false,
// with errno set, when the file takes fewer bytes.
bool WritePieces(int fd, std::span<const std::string_view> pieces) {
  if (pieces.size() == 1) return WriteAll(fd, pieces[0].data(), pieces[0].size());
  constexpr std::size_t kGathered = IOV_MAX < 1024 ? IOV_MAX : 1024;
  struct iovec batch[kGathered];
  std::size_t next = 0;    // the first piece not written whole
  std::size_t offset = 0;  // how much of it a short write has taken
  for (;;) {
    while (next < pieces.size() && pieces[next].size() == offset) {
      ++next;
      offset = 0;
    }
    if (next == pieces.size()) return true;
    std::size_t count = 0;
    for (std::size_t i = next; i < pieces.size() && count < kGathered; ++i) {
      const std::size_t skip = i == next ? offset : 0;
      batch[count++] = {const_cast<char*>(pieces[i].data() + skip), pieces[i].size() - skip};
    }
    const ssize_t written = Calls().writev(fd, batch, static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {  // the first piece of the batch is not empty
      errno = ENOSPC;
      return false;
    }
    for (auto left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t rest = pieces[next].size() - offset;
      if (left < rest) {
        offset += left;
        break;
      }
      left -= rest;
      offset = 0;
      ++next;
    }
  }
}

// Renames "from" to "to" unless an entry named "to" exists. Returns false, with errno set, when it
// does not rename.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (Calls().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  // No atomic form on this system or file system: check, then rename.
  struct stat st {};
  if (Calls().lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return Calls().rename(from.c_str(), to.c_str()) == 0;
}

// Gives the new file "fd" the permission bits of "st" (and its owner, when running as root), where
// they differ from what it was made with. Returns false, with errno set, when the bits cannot be set.
bool TakeAttributes(int fd, const struct stat& st) {
  struct stat made {};
  if (Calls().fstat(fd, &made) != 0) return false;
  // A file system without owners refuses a change of owner, harmlessly.
  static const bool root = ::geteuid() == 0;
  if (root && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)) {
    [[maybe_unused]] const int chowned = Calls().fchown(fd, st.st_uid, st.st_gid);
    made.st_mode = static_cast<mode_t>(~0);  // a change of owner can drop the set-id bits
  }
  return (made.st_mode & 07777) == (st.st_mode & 07777) || Calls().fchmod(fd, st.st_mode & 07777) == 0;
}

// Flushes the entries of "folder" (a native folder ending in '/', or "" for the current folder) to
// disk, for the rewrite of "path". Throws when it cannot.
void FlushFolder(const std::string& folder, const std::string& path) {
  Descriptor fd(Calls().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.valid()) FailWithErrno(kCannotCreateFile, path);
  // EINVAL: a file system that keeps no folders to flush.
  if (Calls().fsync(fd.get()) != 0 && errno != EINVAL) FailWithErrno(kStreamWriteError, path);
}

bool LinksRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV || error == ENOSYS;
}

// Makes "backupPath" a second name of the file open as "fd", the file at "path" that was read: the
// very file, also when "path" is a symbolic link (link(2) would name the link itself, whose target
// a later repair of another name of it can change). Returns 0, or the errno of the refusal. Without
// /proc the link is made through "path", its link followed, and a backup that proves to be another
// file than "read" names (the file at "path" was replaced meanwhile) goes again, with a throw.
int LinkBackup(int fd, const std::string& path, const std::string& backupPath, const FileStamp& read) {
  if (Calls().linkat(AT_FDCWD, ProcSelfFd(fd).c_str(), AT_FDCWD, backupPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  if (errno != ENOENT) return errno;
  if (Calls().linkat(AT_FDCWD, path.c_str(), AT_FDCWD, backupPath.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
  struct stat made {};
  const bool looked = Calls().lstat(backupPath.c_str(), &made) == 0;
  const int error = errno;
  if (looked && StampOf(made).id == read.id) return 0;
  Calls().unlink(backupPath.c_str());
  if (!looked) Fail(kCannotCreateFile, path, Reason(error));
  Fail(kFileChanged, path, kChangedCause);
}

// The outcome for a backup that could not be made because of "error".
BackupOutcome BackupRefused(int error, const std::string& backupPath, WriteResult& result) {
  if (error == EEXIST) return ProbeBackup(backupPath, result.cause, result.backupId);
  result.cause = Reason(error);
  return error == ENAMETOOLONG ? BackupOutcome::NameTooLong : BackupOutcome::NotMade;
}

// Makes the backup of the file "path" (open and locked as "st") as a copy, where the file system
// refuses a link: the content, the permission bits, the owner (as root) and the times go to a new
// file, which is flushed to disk, named "backupPath" only when no entry of that name exists, and
// made durable with a flush of the folder, so that the backup is whole before anything else changes.
// The copy is made under a temporary name, so that no partial copy ever bears the backup's name.
// Sets "result" and returns true when the backup was made; returns false with "result" saying why
// not when an entry appeared at "backupPath". Throws on a failure of the copy, having removed it.
bool CopyForBackup(const std::string& path, const std::string& backupPath, const struct stat& st,
                   const std::string& folder, WriteResult& result) {
  struct stat read {};
  const FileId id = StampOf(st).id;
  Descriptor source = OpenExamined(path, O_RDONLY, kCannotOpenFile, read, &id);
  if (!source.valid()) FailWithErrno(kCannotOpenFile, path);

  std::string copy;
  struct RemoveOnFailure {
    std::string& name;
    ~RemoveOnFailure() { RemoveNamed(kBackupCopy, name); }
  } removal{copy};
  Descriptor out = CreateTemporary(folder, st.st_mode & 07777, copy, kBackupCopy);
  if (!out.valid() || !TakeAttributes(out.get(), st)) FailWithErrno(kCannotCreateFile, path);
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t got = Calls().read(source.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailWithErrno(kStreamReadError, path);
    if (got == 0) break;
    if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) FailWithErrno(kStreamWriteError, path);
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (Calls().futimens(out.get(), times) != 0) FailWithErrno(kCannotCreateFile, path);
  if (Calls().fsync(out.get()) != 0) FailWithErrno(kStreamWriteError, path);
  if (!NameTemporary(out.get(), folder, copy, kBackupCopy)) FailWithErrno(kCannotCreateFile, path);
  if (!out.Close()) FailWithErrno(kStreamWriteError, path);
  if (!RenameNoReplace(copy, backupPath)) {
    const int error = errno;
    if (error != EEXIST && error != ENAMETOOLONG) Fail(kCannotCreateFile, path, Reason(error));
    result.backup = BackupRefused(error, backupPath, result);
    return false;  // the copy goes with "removal"
  }
  Forget(kBackupCopy);
  copy.clear();
  struct RemoveBackupOnFailure {
    const std::string& backupPath;
    bool done = false;
    ~RemoveBackupOnFailure() {
      if (!done) Calls().unlink(backupPath.c_str());
    }
  } backupRemoval{backupPath};
  FlushFolder(folder, path);
  backupRemoval.done = true;
  struct stat made {};
  if (Calls().lstat(backupPath.c_str(), &made) == 0) result.backupId = StampOf(made).id;
  result.backup = BackupOutcome::Made;
  return true;
}

// True when "a" and "b" name the same entry ignoring case: ASCII case, or with "windowsLetters" the
// case of the letters of Windows-1252 as well.
bool SameIgnoringCase(std::string_view a, std::string_view b, bool windowsLetters) {
  return windowsLetters ? FoldWindowsCase(a) == FoldWindowsCase(b) : EqualsIgnoringAsciiCase(a, b);
}

// --- Files read in pieces -------------------------------------------------------------------------

// Opens the file at "path" for reading again, for the pieces of a file too large to hold, and checks
// that it is still the file ReadFile stamped "read". With "lock" the locks of the "no sharing" rule
// are taken; without, the caller holds them through another descriptor of the same file.
Descriptor OpenAgain(const std::string& path, const FileStamp& read, bool lock) {
  struct stat st {};
  Descriptor fd = lock ? OpenLocked(path, O_RDONLY, kCannotOpenFile, st)
                       : OpenExamined(path, O_RDONLY, kCannotOpenFile, st, &read.id);
  if (!fd.valid()) FailWithErrno(kCannotOpenFile, path);
  if (StampOf(st) != read) Fail(kFileChanged, path, kChangedCause);
  return fd;
}

// Reads the "size" bytes of "source" from its current offset into "room" pieces, passing each to
// "take" with its length. Throws Error("Stream read error") when the file ends before "size".
template <typename Take>
void ReadPieces(int source, std::int64_t size, std::span<char> room, Take&& take) {
  std::int64_t left = size;
  while (left > 0) {
    const std::size_t want =
        static_cast<std::uint64_t>(left) < room.size() ? static_cast<std::size_t>(left) : room.size();
    const ssize_t got = Calls().read(source, room.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(std::string(kStreamReadError), Reason(errno));
    if (got == 0) throw Error(std::string(kStreamReadError), "the file ended before its size");
    left -= got;
    take(static_cast<std::size_t>(got));
  }
}

// Passes the "size" bytes of "source" through "stream" and each piece of the output to "put".
template <typename Put>
void Pump(int source, std::int64_t size, StreamReplacer& stream, Put&& put) {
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
// for writing, locked and checked against "read", is only given the modification time a rewrite
// would have given it (now). A program that ignores the locks and saves the file meanwhile keeps
// what it saved: no byte of the old content goes over it. Returns true with "result" set; returns
// false, having done nothing, when the file is one with its backup or has none yet (or the content
// is not of the file's length): the caller rewrites it as usual.
bool TouchUnchanged(const std::string& path, const std::string& backupPath, std::span<const std::string_view> content,
                    const FileStamp& read, bool streamed, Descriptor& target, WriteResult& result) {
  result = WriteResult{};
  if (!streamed && static_cast<std::int64_t>(TotalSize(content)) != read.size) return false;
  if (!backupPath.empty()) {
    struct stat backup {};
    if (Calls().lstat(backupPath.c_str(), &backup) != 0 || !S_ISREG(backup.st_mode)) return false;
    result.backupId = StampOf(backup).id;
    if (result.backupId == read.id) return false;  // P and B are one file: keep them apart
    result.backup = BackupOutcome::Kept;
  }
  // Leaving the access time alone takes the file's owner; where the file is another user's, both
  // times are set to now, which takes only the write access that the open has shown, as a write does.
  const struct timespec modifiedNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (Calls().futimens(target.get(), modifiedNow) != 0 &&
      (errno != EPERM || Calls().futimens(target.get(), nullptr) != 0)) {
    FailWithErrno(kCannotCreateFile, path);
  }
  if (!target.Close()) FailWithErrno(kStreamWriteError, path);
  return true;
}

}  // namespace

bool ReadFile(const std::string& path, std::string& content, FileStamp* stamp, std::size_t wholeLimit) {
  struct stat st {};
  Descriptor fd = OpenLocked(path, O_RDONLY, kCannotOpenFile, st);
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    FailWithErrno(kCannotOpenFile, path);
  }
  if (st.st_size > std::numeric_limits<int32_t>::max()) {
    throw OutOfMemory(std::string(kContentOutOfMemory), kTooLarge);
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > wholeLimit) {  // to be read in pieces
    content.clear();
    if (stamp != nullptr) *stamp = StampOf(st);
    return true;
  }

  // The content goes into the buffer "content" already has when it is large enough: memory that is
  // mapped already costs no page faults, and only the bytes beyond its current length are
  // zero-filled before the read overwrites them. A fresh buffer for a large file gets large pages.
  std::string bytes;
  try {
    if (content.capacity() >= size) {
      bytes.swap(content);
    } else {
      bytes.reserve(KeptBufferCapacity(size));
      AdviseLargePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kContentOutOfMemory), Reason(ENOMEM));
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = Calls().read(fd.get(), bytes.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(std::string(kStreamReadError), Reason(errno));
    if (got == 0) throw Error(std::string(kStreamReadError), "the file ended before its size");
    done += static_cast<std::size_t>(got);
  }
  fd.Close();
  content.swap(bytes);
  if (stamp != nullptr) *stamp = StampOf(st);
  return true;
}

void ReadThrough(const std::string& path, const FileStamp& read, StreamReplacer& stream,
                 const std::function<void(const std::string&)>& output) {
  Descriptor fd = OpenAgain(path, read, /*lock=*/true);
  Pump(fd.get(), read.size, stream, [&](const std::string& piece) {
    if (output) output(piece);
  });
}

std::optional<std::string> FindIgnoringCase(const std::string& path, bool windowsLetters) {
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
      if (Calls().lstat(asWritten.c_str(), &st) == 0) {
        found = asWritten;
      } else {
        if (errno != ENOENT || component == "." || component == "..") return std::nullopt;
        DIR* dir = Calls().opendir(found.empty() ? "." : found.c_str());
        if (dir == nullptr) return std::nullopt;
        std::string match;
        int matches = 0;
        while (const dirent* entry = Calls().readdir(dir)) {
          if (SameIgnoringCase(entry->d_name, component, windowsLetters)) {
            match = entry->d_name;
            ++matches;
          }
        }
        Calls().closedir(dir);
        if (matches != 1) return std::nullopt;
        found += match;
      }
    }
    if (more) found += '/';
    begin = end + 1;
  }
  return found;
}

void CheckRewriteNames(const std::string& path) {
  // The system takes paths of fewer than PATH_MAX bytes (the last one is the terminating NUL); the
  // temporary file's own name is always short enough for a folder (kTemporaryNameLength).
  if (NativeFolder(path).size() + kTemporaryNameLength >= PATH_MAX) Fail(kCannotCreateFile, path, kTemporaryTooLong);
}

BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id) {
  struct stat st {};
  if (Calls().lstat(backupPath.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return BackupOutcome::Made;
    cause = Reason(error);
    return error == ENAMETOOLONG ? BackupOutcome::NameTooLong : BackupOutcome::NotMade;
  }
  if (S_ISREG(st.st_mode)) {
    id = StampOf(st).id;
    return BackupOutcome::Kept;
  }
  struct stat target {};
  cause = S_ISDIR(st.st_mode)                                               ? "a folder"
          : S_ISLNK(st.st_mode) && Calls().stat(backupPath.c_str(), &target) != 0 ? "a dangling link"
          : S_ISLNK(st.st_mode)                                             ? "a symbolic link"
          : S_ISFIFO(st.st_mode)                                            ? "a FIFO"
          : S_ISSOCK(st.st_mode)                                            ? "a socket"
                                                                            : "a device";
  return BackupOutcome::NameTaken;
}

WriteResult detail::Rewrite(const std::string& path, const std::string& backupPath,
                            std::span<const std::string_view> content, const FileStamp& read, StreamReplacer* stream,
                            bool unchanged) {
  // Opening the file for writing checks that it may be written and takes the locks for the rewrite.
  struct stat st {};
  Descriptor target = OpenLocked(path, O_WRONLY, kCannotCreateFile, st);
  if (!target.valid()) FailWithErrno(kCannotCreateFile, path);
  if (StampOf(st) != read) Fail(kFileChanged, path, kChangedCause);
  if (unchanged) {
    WriteResult result;
    if (TouchUnchanged(path, backupPath, content, read, stream != nullptr, target, result)) return result;
  }
  // From here on names are made beside the file: a name too long is refused before anything is made.
  CheckRewriteNames(path);
  const std::string folder = NativeFolder(path);

  // A failure leaves the files as they were: the backup made here goes again (a link names the file
  // that is left untouched; a copy is a file of this call's own), and so does the temporary file.
  WriteResult result;
  std::string temporary;
  bool backupMade = false;
  struct Rollback {
    std::string& temporary;
    const std::string& backupPath;
    bool& backupMade;
    bool done = false;
    ~Rollback() {
      if (done) return;
      RemoveNamed(kNewContent, temporary);
      if (backupMade) Calls().unlink(backupPath.c_str());
    }
  } rollback{temporary, backupPath, backupMade};

  if (!backupPath.empty()) {
    if (const int error = LinkBackup(target.get(), path, backupPath, read); error == 0) {
      result.backup = BackupOutcome::Made;
      result.backupId = read.id;
      backupMade = true;
    } else if (LinksRefused(error)) {
      backupMade = CopyForBackup(path, backupPath, st, folder, result);
    } else {
      result.backup = BackupRefused(error, backupPath, result);
    }
  }

  Descriptor out = CreateTemporary(folder, st.st_mode & 07777, temporary, kNewContent);
  if (!out.valid() || !TakeAttributes(out.get(), st)) FailWithErrno(kCannotCreateFile, path);
#ifdef __linux__
  // Allocating the file's blocks before the write spares the rename below a flush: ext4 writes out
  // a file's not yet allocated blocks at once when it is renamed over another (its guard for
  // programs that replace files without fsync), which would make every rewrite wait for the disk.
  // A refusal (no such call on this file system, a full disk, a size limit) changes nothing: the
  // write then meets the same condition and reports it.
  // A stream's new content is at most as long as the old (the repair's replacement is the shorter),
  // so the old size is allocated and the rest given back once the length is known.
  const std::int64_t allocate = stream != nullptr ? read.size : static_cast<std::int64_t>(TotalSize(content));
  if (allocate > 0) {
    [[maybe_unused]] const int allocated = Calls().fallocate(out.get(), 0, 0, static_cast<off_t>(allocate));
  }
#endif
  if (stream == nullptr) {
    if (!WritePieces(out.get(), content)) FailWithErrno(kStreamWriteError, path);
  } else {
    const Descriptor source = OpenAgain(path, read, /*lock=*/false);
    std::int64_t length = 0;
    Pump(source.get(), read.size, *stream, [&](const std::string& piece) {
      if (!WriteAll(out.get(), piece.data(), piece.size())) FailWithErrno(kStreamWriteError, path);
      length += static_cast<std::int64_t>(piece.size());
    });
    struct stat made {};
    if (Calls().fstat(out.get(), &made) != 0) FailWithErrno(kStreamWriteError, path);
    if (made.st_size > length && Calls().ftruncate(out.get(), static_cast<off_t>(length)) != 0) {
      FailWithErrno(kStreamWriteError, path);
    }
  }
  // Without a new backup the new file replaces the only copy of the content: it must be on disk
  // before its name takes the old file's place.
  if (result.backup != BackupOutcome::Made && Calls().fsync(out.get()) != 0) FailWithErrno(kStreamWriteError, path);
  if (!NameTemporary(out.get(), folder, temporary, kNewContent)) FailWithErrno(kCannotCreateFile, path);
  if (!out.Close()) FailWithErrno(kStreamWriteError, path);

  // The last check: the file at "path" is still the one that was read, as it was read. A program
  // that ignores the locks and wrote to it meanwhile keeps what it wrote.
  struct stat now {};
  struct stat named {};
  if (Calls().fstat(target.get(), &now) != 0 || Calls().stat(path.c_str(), &named) != 0) {
    FailWithErrno(kCannotCreateFile, path);
  }
  if (StampOf(now) != read || StampOf(named).id != read.id) Fail(kFileChanged, path, kChangedCause);
  if (Calls().rename(temporary.c_str(), path.c_str()) != 0) FailWithErrno(kCannotCreateFile, path);
  Forget(kNewContent);
  rollback.done = true;
  return result;
}

void RemoveTemporaryFilesOnSignals() {
  for (const int signal : kCleanupSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;  // keep SIG_IGN
    struct sigaction action {};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace quenlow::files
