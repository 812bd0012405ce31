// The primitives of the file layer on POSIX systems (engine/base/port.h), each a few calls through the table
// of calls.h: every entry looked at before it is opened, so that no FIFO, device or socket is ever
// opened, and open(2) with O_NONBLOCK, so that none can make a read wait should one take a file's
// place in between; flock(2) and an open-file-description record lock for the "no sharing" rule; a
// hard link to the very file that was opened for backups; new files made without a name (O_TMPFILE)
// where the system can, named by a direct link or through /proc just before they are used.
//
// Linux-only, each said where it is used and each with a portable way for other systems:
// O_TMPFILE, F_OFD_SETLK, fallocate, renameat2, linkat's AT_EMPTY_PATH, /proc/self/fd, capget and
// the extended attributes of <sys/xattr.h> (where the access control lists are kept). The stamps read st_mtim, which
// POSIX.1-2008 gives every system.
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/base/port.h"
#include "engine/files/file_io.h"
#include "engine/files/path_text.h"
#include "engine/files/posix/calls.h"
#include "engine/text/ascii.h"

#ifndef ENODATA  // the BSDs' name for it
#define ENODATA ENOATTR
#endif

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quenlow::files {
namespace {

using posix::Calls;

int Fd(const seam::File& file) { return static_cast<int>(file.handle()); }

// The status for the errno "error".
seam::Status Failed(int error) {
  using seam::Status;
  switch (error) {
    case 0: return {};
    case ENOENT:
    case ENOTDIR: return {Status::kMissing, error};
    case EEXIST: return {Status::kExists, error};
    case ENAMETOOLONG: return {Status::kTooLong, error};
    default: return {Status::kOther, error};
  }
}

seam::Status FromErrno() { return Failed(errno); }

seam::Status Is(seam::Status::Kind kind, int error = 0) { return {kind, error}; }

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct timespec TimeOf(std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / 1'000'000'000;
  std::int64_t rest = nanoseconds % 1'000'000'000;
  if (rest < 0) {
    rest += 1'000'000'000;
    --seconds;
  }
  struct timespec t {};
  t.tv_sec = static_cast<time_t>(seconds);
  t.tv_nsec = static_cast<long>(rest);
  return t;
}

FileStamp StampOf(const struct stat& st) {
  return FileStamp{FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                   static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim)};
}

seam::FileInfo InfoOf(const struct stat& st) {
  seam::FileInfo info;
  info.stamp = StampOf(st);
  info.attributes = static_cast<std::uint32_t>(st.st_mode & 07777);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.accessed = Nanoseconds(st.st_atim);
  info.blockSize = st.st_blksize > 0 ? static_cast<std::uint32_t>(st.st_blksize) : 0;
  return info;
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
#ifdef F_OFD_SETLK  // Linux; elsewhere flock alone keeps the rule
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


// Writes all of "data"; returns false, with errno set, when the file takes fewer bytes.
bool WriteWhole(int fd, const char* data, std::size_t size) {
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

// Writes the pieces one after another, gathered into as few calls as the system takes; returns false,
// with errno set, when the file takes fewer bytes.
bool Gather(int fd, std::span<const std::string_view> pieces) {
  if (pieces.size() == 1) return WriteWhole(fd, pieces[0].data(), pieces[0].size());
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


// The path through which the open file "fd" can be named (where /proc is mounted: Linux).
std::string ProcSelfFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether linkat(2) with AT_EMPTY_PATH names an open file for this process: Linux 6.10 and later let
// a process link a file it opened itself so, a call that spares the walk through /proc; earlier
// kernels want a privilege and answer ENOENT (EINVAL where the flag is unknown). Once /proc has made
// a link that the direct way refused, the direct way is not tried again.
std::atomic<bool> directLinksRefused{false};

// Links the open file "fd" as "name", directly where the system allows it, else through /proc.
// Returns 0, or the errno of the link through /proc.
int LinkOpenFile(int fd, const std::string& name) {
#ifdef AT_EMPTY_PATH
  bool refused = false;
  if (!directLinksRefused.load(std::memory_order_relaxed)) {
    if (Calls().linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EINVAL) return errno;
    refused = true;  // or the file has no name left, which /proc cannot link either
  }
#endif
  if (Calls().linkat(AT_FDCWD, ProcSelfFd(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
#ifdef AT_EMPTY_PATH
  if (refused) directLinksRefused.store(true, std::memory_order_relaxed);
#endif
  return 0;
}

// The table generation (calls.h) in which /proc/self/fd proved to name this process's open files;
// none before the first file made without a name.
std::atomic<unsigned> procNamesFiles{0};

bool LinksRefused(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == EXDEV || error == ENOSYS;
}

// True when this process may act as the owner of any file (the capability CAP_FOWNER, which root
// has unless it was dropped), as the kernel's rule of sticky folders asks.
bool MayActAsAnyOwner() {
#ifdef __linux__
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
#else
  return ::geteuid() == 0;
#endif
}

// Reads the names of the extended attributes of "fd" into "names" (each ending in a NUL). A file
// system without extended attributes has none.
seam::Status ListExtendedAttributes(int fd, std::string& names) {
  // A call with no room asks for the size alone: there is always room.
  names.resize(names.capacity() < 1024 ? 1024 : names.capacity());
  for (;;) {
    const ssize_t size = Calls().flistxattr(fd, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      return {};
    }
    if (errno == ENOTSUP || errno == ENOSYS) {
      names.clear();
      return {};
    }
    if (errno != ERANGE) return FromErrno();
    const ssize_t needed = Calls().flistxattr(fd, nullptr, 0);
    if (needed < 0) return FromErrno();
    names.resize(static_cast<std::size_t>(needed) + 256);  // and room to grow meanwhile
  }
}

// Reads the value of the extended attribute "name" of "fd" into "value"; "present" false (and ok)
// when the file has none of that name.
seam::Status ReadExtendedAttribute(int fd, const char* name, std::string& value, bool& present) {
  present = false;
  value.resize(value.capacity() < 256 ? 256 : value.capacity());  // as in ListExtendedAttributes
  for (;;) {
    const ssize_t size = Calls().fgetxattr(fd, name, value.data(), value.size());
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      present = true;
      return {};
    }
    if (errno == ENODATA) return {};
    if (errno != ERANGE) return FromErrno();
    const ssize_t needed = Calls().fgetxattr(fd, name, nullptr, 0);
    if (needed < 0) return errno == ENODATA ? seam::Status{} : FromErrno();
    value.resize(static_cast<std::size_t>(needed) + 256);
  }
}

// Gives "to" the extended attributes of "from" that this process can see, each as "from" has it, and
// takes from "to" every one that "from" has not (the access control list a folder's default one gave
// it); "changed" says whether any was set or taken. Fails with the system's reason where one cannot be
// set or taken away (a security.* attribute an unprivileged process may not set, a file system that
// keeps none). Where neither file has any, as usual, this is one call for each.
seam::Status CopyExtendedAttributes(int from, int to, bool& changed) {
  changed = false;
  try {
    std::string names;
    std::string present;
    if (const seam::Status listed = ListExtendedAttributes(from, names); !listed.ok()) return listed;
    if (const seam::Status listed = ListExtendedAttributes(to, present); !listed.ok()) return listed;
    if (names.empty() && present.empty()) return {};
    const auto has = [](const std::string& list, std::string_view name) {
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\0', at);
        const std::string_view item(list.data() + at, (end == std::string::npos ? list.size() : end) - at);
        if (item == name) return true;
        at = end == std::string::npos ? list.size() : end + 1;
      }
      return false;
    };
    std::string value;
    std::string theirs;
    for (std::size_t at = 0; at < names.size();) {
      const char* name = names.data() + at;
      at += std::strlen(name) + 1;
      if (*name == '\0') continue;
      bool found = false;
      if (const seam::Status read = ReadExtendedAttribute(from, name, value, found); !read.ok()) return read;
      if (!found) continue;  // taken away meanwhile
      bool there = false;
      if (has(present, name)) {
        if (const seam::Status read = ReadExtendedAttribute(to, name, theirs, there); !read.ok()) return read;
        if (there && theirs == value) continue;
      }
      if (Calls().fsetxattr(to, name, value.data(), value.size(), 0) != 0) return FromErrno();
      changed = true;
    }
    for (std::size_t at = 0; at < present.size();) {
      const char* name = present.data() + at;
      at += std::strlen(name) + 1;
      if (*name == '\0' || has(names, name)) continue;
      if (Calls().fremovexattr(to, name) != 0 && errno != ENODATA) return FromErrno();
      changed = true;
    }
  } catch (const std::bad_alloc&) {
    return Is(seam::Status::kNoMemory, ENOMEM);
  }
  return {};
}

// True when "a" and "b" name the same entry ignoring case: ASCII case, or with "windowsLetters" the
// case of the letters of Windows-1252 as well.
bool SameIgnoringCase(std::string_view a, std::string_view b, bool windowsLetters) {
  return windowsLetters ? FoldWindowsCase(a) == FoldWindowsCase(b) : EqualsIgnoringAsciiCase(a, b);
}


// The signals that end a run, and what their cleanup is.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
void (*endingCleanup)() = nullptr;
std::atomic<bool> endingBegun{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

// Stays installed for every signal of kEndingSignals: the first signal, in whichever thread takes
// it, runs the cleanup and then ends the process as the signal would have; every later one, in any
// thread, waits for that end (another thread's cleanup is still removing files).
extern "C" void EndOnSignal(int signal) {
  if (endingBegun.exchange(true)) {
    for (;;) ::pause();
  }
  const int savedErrno = errno;
  if (endingCleanup != nullptr) endingCleanup();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  errno = savedErrno;
  ::raise(signal);  // held by the handler's mask until the next line: then the default action ends the process
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

}  // namespace

namespace seam {

Status File::Close() {
  const std::intptr_t handle = handle_;
  handle_ = kNone;
  if (handle == kNone || Calls().close(static_cast<int>(handle)) == 0) return {};
  return FromErrno();
}

std::string SystemText(const Status& status) {
  const long code = status.code != 0                    ? status.code
                    : status.kind == Status::kNoMemory  ? ENOMEM
                    : status.kind == Status::kMissing   ? ENOENT
                                                        : 0;
  return std::generic_category().message(static_cast<int>(code));
}

Status OpenRegular(const std::string& path, Access access, File& file, FileInfo& info, const FileId* expected) {
  // The entry is looked at first (its link followed, as the open follows it), and one that is no
  // regular file is refused before any open, since opening a device or a FIFO can act (allocate a
  // terminal, rewind a tape, release a FIFO's writer). The file opened must be the one looked at:
  // an entry replaced in between by no regular file is refused as such (what was opened is what the
  // user reads about), one replaced by another regular file as changed. The file number alone does
  // not tell: a file system may give the number of a removed file to the next one made (ext4 does so
  // at once), so the opened file must also be of the kind and have the change time looked at.
  struct stat seen {};
  if (Calls().stat(path.c_str(), &seen) != 0) return FromErrno();
  if (expected != nullptr && StampOf(seen).id != *expected) return Is(Status::kChanged);
  if (!S_ISREG(seen.st_mode)) return Is(Status::kNotRegular);
  const int mode = access == Access::kRead ? O_RDONLY : O_RDWR;
  File opened(Calls().open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (!opened.valid()) return FromErrno();
  struct stat st {};
  if (Calls().fstat(Fd(opened), &st) != 0) return FromErrno();
  if (!S_ISREG(st.st_mode)) return Is(Status::kNotRegular);
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino || st.st_ctim.tv_sec != seen.st_ctim.tv_sec ||
      st.st_ctim.tv_nsec != seen.st_ctim.tv_nsec) {
    return Is(Status::kChanged);
  }
  if (const int error = Lock(Fd(opened), access != Access::kRead)) {
    return HeldByAnother(error) ? Is(Status::kLocked, error) : Failed(error);
  }
  info = InfoOf(st);
  file = std::move(opened);
  return {};
}

Status ReadAt(File& file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got) {
  for (;;) {
    const ssize_t read = Calls().pread(Fd(file), data, size, static_cast<off_t>(offset));
    if (read >= 0) {
      got = static_cast<std::size_t>(read);
      return {};
    }
    if (errno != EINTR) return FromErrno();
  }
}

Status Duplicate(File& file, File& copy) {
  File made(Calls().duplicate(Fd(file)));
  if (!made.valid()) return FromErrno();
  copy = std::move(made);
  return {};
}

Status WritePieces(File& file, std::span<const std::string_view> pieces) {
  return Gather(Fd(file), pieces) ? Status{} : FromErrno();
}

Status WriteAll(File& file, const char* data, std::size_t size) {
  return WriteWhole(Fd(file), data, size) ? Status{} : FromErrno();
}

Reservation Reserve(File& file, std::uint64_t size) {
#ifdef __linux__
  // Allocating the file's blocks before the write spares the rename a flush: ext4 writes out a
  // file's not yet allocated blocks at once when it is renamed over another (its guard for programs
  // that replace files without fsync), which would make every rewrite wait for the disk.
  if (size == 0) return Reservation::kNone;
  if (Calls().fallocate(Fd(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return Reservation::kMade;
  return errno == EOPNOTSUPP || errno == ENOSYS ? Reservation::kNone : Reservation::kFailed;
#else
  static_cast<void>(file), static_cast<void>(size);
  return Reservation::kNone;
#endif
}

Status Trim(File& file, std::uint64_t length, Reservation reserved, std::uint64_t size, std::uint32_t blockSize) {
  // The writes made the file "length" bytes long; blocks allocated past its end stay allocated until
  // a truncation gives them back (one to the same length does, on ext4 and XFS).
  if (reserved == Reservation::kNone || length >= size) return {};
  if (reserved == Reservation::kMade && blockSize != 0) {
    const std::uint64_t block = blockSize;
    if ((length + block - 1) / block == (size + block - 1) / block) return {};
  }
  return Calls().ftruncate(Fd(file), static_cast<off_t>(length)) == 0 ? Status{} : FromErrno();
}

Status Flush(File& file) { return Calls().fsync(Fd(file)) == 0 ? Status{} : FromErrno(); }

Status Identify(File& file, FileInfo& info) {
  struct stat st {};
  if (Calls().fstat(Fd(file), &st) != 0) return FromErrno();
  info = InfoOf(st);
  return {};
}

Status CopyAttributes(File& from, const FileInfo& info, File& to, AccessCopy& copy) {
  // The owner and the group first, since a change of owner drops the set-id bits and a file's
  // capabilities (security.capability), which come after it; then the extended attributes, with the
  // access control list (and the mask in the group's permission bits); the permission bits last.
  // The bits were asked for when the file was made: with the usual file mask, no folder's default
  // access control list and nothing else to change, they are what it has.
  struct stat made {};
  if (Calls().fstat(Fd(to), &made) != 0) return FromErrno();
  static const bool root = ::geteuid() == 0;
  const bool ownerDiffers = made.st_uid != info.owner;
  const bool groupDiffers = made.st_gid != info.group;
  if (ownerDiffers || groupDiffers) {
    // A process that is not root can give its own file only a group it is a member of.
    const uid_t owner = root ? static_cast<uid_t>(info.owner) : static_cast<uid_t>(-1);
    const gid_t group = groupDiffers ? static_cast<gid_t>(info.group) : static_cast<gid_t>(-1);
    if ((root || groupDiffers) && Calls().fchown(Fd(to), owner, group) != 0) {
      const Status refused = FromErrno();
      if (root) copy.owner = refused;
      if (groupDiffers) copy.group = refused;
    }
    if (ownerDiffers && !root) copy.owner = Is(Status::kOther, EPERM);
    made.st_mode = static_cast<mode_t>(~0);  // the set-id bits may be gone
  }
  copy.groupGrantsMore = ((info.attributes >> 3) & ~info.attributes & 07) != 0;
  bool changed = false;
  copy.extended = CopyExtendedAttributes(Fd(from), Fd(to), changed);
  if (!copy.extended.ok()) return {};
  if (changed) made.st_mode = static_cast<mode_t>(~0);  // an access control list sets the bits too
  if ((made.st_mode & 07777) != info.attributes && Calls().fchmod(Fd(to), static_cast<mode_t>(info.attributes)) != 0) {
    return FromErrno();
  }
  return {};
}

Status CopyTimes(const FileInfo& info, File& to) {
  const struct timespec times[2] = {TimeOf(info.accessed), TimeOf(info.stamp.modified)};
  return Calls().futimens(Fd(to), times) == 0 ? Status{} : FromErrno();
}

Status Touch(File& file) {
  // Leaving the access time alone takes the file's owner; where the file is another user's, both
  // times are set to now, which takes only the write access that the open has shown, as a write does.
  const struct timespec modifiedNow[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  if (Calls().futimens(Fd(file), modifiedNow) == 0) return {};
  if (errno == EPERM && Calls().futimens(Fd(file), nullptr) == 0) return {};
  return FromErrno();
}

Status CreateUnnamed(const std::string& folder, const FileInfo& info, File& file) {
#ifdef O_TMPFILE  // Linux
  File made(Calls().open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                         static_cast<mode_t>(info.attributes)));
  if (!made.valid()) return FromErrno();
  // The file is named later by a direct link, or where the kernel refuses one through /proc/self/fd;
  // without /proc it could not be named there, so the named way is taken at once. Whether /proc
  // names open files is asked once, with the first file made so.
  if (procNamesFiles.load(std::memory_order_acquire) != posix::TableGeneration()) {
    if (Calls().access(ProcSelfFd(Fd(made)).c_str(), F_OK) != 0) return FromErrno();
    procNamesFiles.store(posix::TableGeneration(), std::memory_order_release);
  }
  file = std::move(made);
  return {};
#else
  static_cast<void>(folder), static_cast<void>(info), static_cast<void>(file);
  return Is(Status::kOther, ENOTSUP);
#endif
}

Status CreateNamed(const std::string& name, const FileInfo& info, File& file) {
  // A file that has a name can be opened by others until it has its access, and an open file stays
  // open: it is made for its owner alone (which also masks the entries of a folder's default access
  // control list), and given its bits by CopyAttributes.
  File made(Calls().open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                         static_cast<mode_t>(info.attributes & 0700)));
  if (!made.valid()) return FromErrno();
  file = std::move(made);
  return {};
}

Status NameUnnamed(File& file, const std::string& name) {
  const int error = LinkOpenFile(Fd(file), name);
  return error == 0 ? Status{} : Failed(error);
}

Status Link(File& file, const std::string& path, const std::string& backupPath, const FileStamp& read) {
  // Linked directly or through /proc, the link names the very file that is open, also when "path" is
  // a symbolic link (link(2) would name the link itself, whose target a later repair of another name
  // of it can change). Where neither can, the link is made through "path", its link followed, and a
  // backup that proves to be another file than "read" names (the file at "path" was replaced
  // meanwhile) goes.
  int error = LinkOpenFile(Fd(file), backupPath);
  if (error == 0) return {};
  if (error == ENOENT) {
    if (Calls().linkat(AT_FDCWD, path.c_str(), AT_FDCWD, backupPath.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
    } else {
      struct stat made {};
      const bool looked = Calls().lstat(backupPath.c_str(), &made) == 0;
      const int lookError = errno;
      if (looked && StampOf(made).id == read.id) return {};
      Calls().unlink(backupPath.c_str());
      return looked ? Is(Status::kChanged) : Is(Status::kBroken, lookError);
    }
  }
  return LinksRefused(error) ? Is(Status::kLinksRefused, error) : Failed(error);
}

Status MayRemove(const std::string& path, const std::string& backupPath, std::uint32_t owner, Status& backup) {
  // The rule of sticky folders: an entry may be removed or renamed over only by its owner, the
  // folder's owner, or a process that may act as any owner (CAP_FOWNER).
  struct stat folder {};
  const auto mayRemove = [&](const std::string& name, const std::uint32_t* known) -> Status {
    if ((folder.st_mode & S_ISVTX) == 0) return {};
    const uid_t self = ::geteuid();
    if (folder.st_uid == self) return {};
    uid_t entryOwner = known != nullptr ? static_cast<uid_t>(*known) : 0;
    if (known == nullptr) {
      struct stat entry {};
      if (Calls().lstat(name.c_str(), &entry) != 0) return FromErrno();
      entryOwner = entry.st_uid;
    }
    if (entryOwner == self || MayActAsAnyOwner()) return {};
    return Is(Status::kNotPermitted, EPERM);
  };
  const auto lookAtFolder = [&](const std::string& folderName) {
    return Calls().stat(folderName.empty() ? "." : folderName.c_str(), &folder) == 0 ? Status{} : FromErrno();
  };
  const std::string pathFolder = NativeFolder(path);
  if (const Status looked = lookAtFolder(pathFolder); !looked.ok()) return looked;
  const Status status = mayRemove(path, nullptr);
  backup = {};
  if (!backupPath.empty()) {
    const std::string backupFolder = NativeFolder(backupPath);
    backup = backupFolder == pathFolder ? Status{} : lookAtFolder(backupFolder);
    if (backup.ok()) backup = mayRemove(backupPath, &owner);
  }
  return status;
}

Status RenameNoReplace(const std::string& from, const std::string& to) {
  if (Calls().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return FromErrno();
  // No atomic form on this system (renameat2 is Linux's) or file system: check, then rename.
  struct stat st {};
  if (Calls().lstat(to.c_str(), &st) == 0) return Is(Status::kExists, EEXIST);
  if (errno != ENOENT) return FromErrno();
  return Calls().rename(from.c_str(), to.c_str()) == 0 ? Status{} : FromErrno();
}

Status FlushFolder(const std::string& folder) {
  File fd(Calls().open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!fd.valid()) return Is(Status::kBroken, errno);
  // EINVAL: a file system that keeps no folders to flush.
  if (Calls().fsync(Fd(fd)) != 0 && errno != EINVAL) return FromErrno();
  return {};
}

Status ReleaseForReplace(File& target, const std::string& path, const FileStamp& read) {
  // A rename goes over an open file: "target" stays open, and locked, until the rename is made.
  struct stat now {};
  struct stat named {};
  if (Calls().fstat(Fd(target), &now) != 0 || Calls().stat(path.c_str(), &named) != 0) return FromErrno();
  if (StampOf(now) != read || StampOf(named).id != read.id) return Is(Status::kChanged);
  return {};
}

Status Replace(const std::string& from, const std::string& to) {
  return Calls().rename(from.c_str(), to.c_str()) == 0 ? Status{} : FromErrno();
}

Status MayRestore(const std::string& path, const std::string& backupPath) {
  // A rename removes a name from each folder and adds one: both folders must be writable and
  // searchable for this process.
  const std::string folder = NativeFolder(path);
  const std::string backupFolder = NativeFolder(backupPath);
  for (const std::string* each : {&folder, &backupFolder}) {
    if (each == &backupFolder && backupFolder == folder) break;
    const char* const name = each->empty() ? "." : each->c_str();
    if (Calls().faccessat(AT_FDCWD, name, W_OK | X_OK, AT_EACCESS) != 0 && errno != ENOENT) return FromErrno();
  }
  return {};
}

Status RestoreBackup(const std::string& path, const std::string& backupPath) {
  struct stat file {};
  struct stat backup {};
  const bool same = Calls().lstat(path.c_str(), &file) == 0 && Calls().lstat(backupPath.c_str(), &backup) == 0 &&
                    file.st_dev == backup.st_dev && file.st_ino == backup.st_ino;
  // rename(2) of two names of one file does nothing; the file holds the original already.
  if (same ? Calls().unlink(backupPath.c_str()) != 0 : Calls().rename(backupPath.c_str(), path.c_str()) != 0) {
    return FromErrno();
  }
  return {};
}

Status Remove(const std::string& name) { return Calls().unlink(name.c_str()) == 0 ? Status{} : FromErrno(); }

void RemoveNow(const char* name) { ::unlink(name); }

bool NameFits(const std::string& name) {
  // The system takes paths of fewer than PATH_MAX bytes (the last one is the terminating NUL).
  return name.size() < PATH_MAX;
}

std::uint64_t ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

EndingsHeld::EndingsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof saved_ && alignof(sigset_t) <= alignof(std::max_align_t));
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, ::new (saved_) sigset_t);
}

EndingsHeld::~EndingsHeld() { ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr); }

void InstallEndingHandler(void (*cleanup)()) {
  endingCleanup = cleanup;
  for (const int signal : kEndingSignals) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;  // keep SIG_IGN
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signal, &action, nullptr);
  }
}

void WaitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace seam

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


BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id) {
  struct stat st {};
  if (Calls().lstat(backupPath.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return BackupOutcome::Made;
    cause = std::generic_category().message(error);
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

}  // namespace quenlow::files
