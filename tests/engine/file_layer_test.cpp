// The file layer under faults, through its table of system calls (engine/files/posix/calls.h).
//
// The countdown makes the N-th call of a repair fail, for N = 1, 2, ... until a repair makes fewer
// than N calls, with an errno that call can give. After each failed repair P and B must be as they
// were, byte for byte and inode for inode, no temporary file may be left, and the message and cause
// must be the ones the headers promise; a repair that survives its fault (a refused change of owner,
// an advisory allocation) must be whole. Further tests change the file between its read and its
// rewrite, as a program that ignores locks would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/files/posix/calls.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/replacer_filter.h"
#include "engine/text/stream_replace.h"
#include "support/by_name.h"
#include "support/long_names.h"
#include "support/requirements.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using files::posix::CallTable;
using files::posix::ScopedCalls;
using files::posix::SystemCalls;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;
using Names = std::vector<std::string>;

// What the faulty table does, and what it saw. One repair at a time.
struct Injection {
  int failAt = 0;           // the number of the call that fails; 0: none
  int calls = 0;            // calls made so far
  bool writing = false;     // a file has been opened for writing (the rewrite has begun)
  int linkError = 0;        // when not 0, every link fails so, as on a file system without links
  bool noUnnamedFiles = false;  // O_TMPFILE refused, as on FAT: the new file is named at once
  bool noAtomicRename = false;  // renameat2 unknown to the system
  bool noProc = false;          // /proc not mounted, as in a chroot: no file is named through it
  // The kernel links no open file directly (linkat's AT_EMPTY_PATH, before Linux 6.10); with noProc
  // that is assumed too.
  bool noDirectLinks = false;
  // The call that failed, its errno and whether the rewrite had begun.
  std::string failed;
  int error = 0;
  bool failedWhileWriting = false;
  // What the failed call was working on: a file opened for reading (read again during the rewrite),
  // a file written to, or another.
  std::set<int> readingFds;
  std::set<int> writtenFds;
  bool failedReading = false;
  bool failedWritten = false;
  bool onReading = false;  // what the call being made works on, for the two above
  bool onWritten = false;
  std::vector<std::string> trace;  // the calls made, in order ("open for reading", "open for writing")
};
Injection injection;

// Counts the call "name" (traced as "traced", when given); true, with errno set to "error", when it
// is the one to fail.
bool FailsNow(const char* name, int error, const char* traced = nullptr) {
  injection.trace.push_back(traced != nullptr ? traced : name);
  const bool reading = std::exchange(injection.onReading, false);
  const bool written = std::exchange(injection.onWritten, false);
  if (++injection.calls != injection.failAt) return false;
  injection.failedReading = reading;
  injection.failedWritten = written;
  injection.failed = name;
  injection.error = error;
  injection.failedWhileWriting = injection.writing;
  errno = error;
  return true;
}

// True for a path that names a file through /proc.
bool ThroughProc(const char* path) { return std::string_view(path).starts_with("/proc/"); }

// True for the name of one of the layer's temporary files: naming one is no backup link, and a file
// system that refuses links cannot make the unnamed file that would be named.
bool Temporary(const char* path) {
  const std::string_view name(path);
  const std::size_t slash = name.rfind('/');
  return name.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with(".quenlow-");
}

// A table entry that passes the call "call" on to the system unless it is the one to fail with
// "error".
#define FAULTY(call, error)                                                    \
  [](auto... args) {                                                           \
    using Result = decltype(SystemCalls().call(args...));                      \
    if (FailsNow(#call, error)) {                                              \
      if constexpr (std::is_pointer_v<Result>) return Result{nullptr};         \
      else return Result(-1);                                                  \
    }                                                                          \
    return SystemCalls().call(args...);                                        \
  }

const CallTable kFaulty = {
    .open =
        [](const char* path, int flags, mode_t mode) {
          const bool reading = (flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0;
          if (!reading && (flags & O_DIRECTORY) == 0) injection.writing = true;
          injection.onReading = reading;
          const bool existing = (flags & (O_CREAT | O_DIRECTORY)) == 0;  // O_TMPFILE holds O_DIRECTORY
          if (FailsNow("open", EACCES, !existing ? nullptr : reading ? "open for reading" : "open for writing")) {
            return -1;
          }
#ifdef O_TMPFILE
          if (injection.noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
          }
#endif
          const int fd = SystemCalls().open(path, flags, mode);
          if (fd >= 0 && reading) injection.readingFds.insert(fd);
          return fd;
        },
    // A close that reports an error has closed the descriptor all the same (Linux, POSIX.1-2024).
    .close =
        [](int fd) {
          injection.readingFds.erase(fd);
          injection.writtenFds.erase(fd);
          const int rc = SystemCalls().close(fd);
          return FailsNow("close", EIO) ? -1 : rc;
        },
    .fstat =
        [](int fd, struct stat* st) {
          injection.onReading = injection.readingFds.count(fd) != 0;
          injection.onWritten = injection.writtenFds.count(fd) != 0;
          if (FailsNow("fstat", ENOMEM)) return -1;
          return SystemCalls().fstat(fd, st);
        },
    .stat = FAULTY(stat, ENOENT),
    .lstat = FAULTY(lstat, EACCES),
    .access =
        [](const char* path, int mode) {
          if (FailsNow("access", ENOENT)) return -1;
          if (injection.noProc && ThroughProc(path)) {
            errno = ENOENT;
            return -1;
          }
          return SystemCalls().access(path, mode);
        },
    .faccessat = FAULTY(faccessat, EACCES),
    .realpath = FAULTY(realpath, EIO),
    .flock = FAULTY(flock, ENOLCK),
    .fcntl = FAULTY(fcntl, ENOLCK),
    .duplicate = FAULTY(duplicate, EMFILE),
    .pread = FAULTY(pread, EIO),
    .write = [](int fd, const void* data, size_t size) -> ssize_t {
      injection.writtenFds.insert(fd);
      if (FailsNow("write", ENOSPC)) return -1;
      return SystemCalls().write(fd, data, size);
    },
    .writev = [](int fd, const struct iovec* pieces, int count) -> ssize_t {
      injection.writtenFds.insert(fd);
      if (FailsNow("writev", ENOSPC)) return -1;
      return SystemCalls().writev(fd, pieces, count);
    },
    .fallocate = FAULTY(fallocate, ENOSPC),
    .ftruncate = FAULTY(ftruncate, EIO),
    .fchmod = FAULTY(fchmod, EPERM),
    .fchown = FAULTY(fchown, EPERM),
    .flistxattr = FAULTY(flistxattr, EIO),
    .fgetxattr = FAULTY(fgetxattr, EIO),
    .fsetxattr = FAULTY(fsetxattr, ENOSPC),
    .fremovexattr = FAULTY(fremovexattr, EPERM),
    .futimens = FAULTY(futimens, EPERM),
    .fsync = FAULTY(fsync, EIO),
    .linkat =
        [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
          // An existing name is refused first, whatever else would fail.
          struct stat st {};
          if (FailsNow("linkat", ::lstat(to, &st) == 0 ? EEXIST : ENOSPC)) return -1;
          if ((injection.noProc && ThroughProc(from)) ||
              ((injection.noProc || injection.noDirectLinks) && (flags & AT_EMPTY_PATH) != 0)) {
            errno = ENOENT;
            return -1;
          }
          if (injection.linkError != 0 && !Temporary(to)) {
            errno = injection.linkError;
            return -1;
          }
          return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
        },
    .rename = FAULTY(rename, ENOSPC),
    .renameat2 =
        [](int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
          if (FailsNow("renameat2", ENOSPC)) return -1;
          if (injection.noAtomicRename) {
            errno = EINVAL;
            return -1;
          }
          return SystemCalls().renameat2(fromFolder, from, toFolder, to, flags);
        },
    .unlink = FAULTY(unlink, EIO),
    .opendir = FAULTY(opendir, EACCES),
    .readdir = FAULTY(readdir, EBADF),
    // As the system's: the stream is freed whether or not the call reports a failure.
    .closedir =
        [](DIR* dir) {
          const int rc = SystemCalls().closedir(dir);
          if (FailsNow("closedir", EBADF)) return -1;
          return rc;
        },
};

// An entry as a test compares it: present, its inode, its content.
struct Entry {
  bool present = false;
  ino_t inode = 0;
  std::string content;
  bool operator==(const Entry&) const = default;
};

Entry Look(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino, ReadBytes(path)};
}

const std::string kOriginal = "{\\rtf1 {\\*\\footnote one} text {\\*\\FOOTNOTE two}}";
const std::string kRepaired = "{\\rtf1 {\\footnote one} text {\\footnote two}}";
const std::string kOlderBackup = "{\\rtf1 the file before its first repair}";

// What P holds: a small file to repair, one with nothing to repair (only touched, its bytes kept, once
// its backup exists), and the same two larger than what a repair reads whole (read again in pieces).
enum class Content { Small, Clean, Large, LargeClean };

const std::string& Original(Content content) {
  static const std::string clean = "{\\rtf1 {\\footnote one} nothing to repair}";
  static const std::string large = [] {
    std::string s;
    while (s.size() <= (std::size_t{8} << 20) + 100'000) s += kOriginal;
    return s;
  }();
  static const std::string largeClean = [] {
    std::string s;
    while (s.size() <= (std::size_t{8} << 20) + 100'000) s += clean;
    return s;
  }();
  switch (content) {
    case Content::Small: return kOriginal;
    case Content::Clean: return clean;
    case Content::Large: return large;
    case Content::LargeClean: return largeClean;
  }
  return kOriginal;
}

const std::string& Repaired(Content content) {
  static const std::string large = [] {
    std::string s;
    for (std::size_t i = 0; i < Original(Content::Large).size() / kOriginal.size(); ++i) s += kRepaired;
    return s;
  }();
  if (content == Content::Small) return kRepaired;
  if (content == Content::Large) return large;
  return Original(content);
}

struct Scenario {
  const char* name;
  const char* file;  // P, in the project folder
  bool backupExists;  // B holds kOlderBackup before the repair
  int linkError;
  bool noUnnamedFiles;
  bool noAtomicRename;
  BackupOutcome outcome;  // of an undisturbed repair
  // P's permission bits; 0666 is more than the usual file mask lets a new file have, so that the
  // new file's bits must be set. As root, P then also gets another owner, which the new file takes.
  mode_t mode = 0640;
  Content content = Content::Small;
  bool noProc = false;
  bool linked = false;  // P is a symbolic link to t/a.rtf, which holds the content
  // Last in the table: once the process has seen a kernel refuse direct links, it links through /proc.
  bool noDirectLinks = false;
  // P has a user.* attribute (and with the mode 0660 an access control list of its own), and the
  // folder a default access control list: each is copied, or taken away, one call at a time.
  bool extended = false;
};

const Scenario kScenarios[] = {
    {"first repair", "a.rtf", false, 0, false, false, BackupOutcome::Made},
    {"first repair, named temporary file", "a.rtf", false, 0, true, false, BackupOutcome::Made},
    {"first repair without /proc", "a.rtf", false, 0, false, false, BackupOutcome::Made, 0640, Content::Small, true},
    {"first repair of a symbolic link", "a.rtf", false, 0, false, false, BackupOutcome::Made, 0640, Content::Small,
     false, true},
    {"symbolic link without /proc", "a.rtf", false, 0, false, false, BackupOutcome::Made, 0640, Content::Small, true,
     true},
    {"symbolic link, links refused", "a.rtf", false, EPERM, true, false, BackupOutcome::Made, 0640, Content::Small,
     false, true},
    {"later repair", "a.rtf", true, 0, false, false, BackupOutcome::Kept},
    {"later repair, named temporary file", "a.rtf", true, 0, true, false, BackupOutcome::Kept},
    {".rtk in place", "a.rtk", false, 0, false, false, BackupOutcome::InPlace},
    {"links refused (EPERM), as on FAT", "a.rtf", false, EPERM, true, false, BackupOutcome::Made},
    {"links refused (EXDEV)", "a.rtf", false, EXDEV, false, false, BackupOutcome::Made},
    {"links refused (EMLINK), no atomic rename", "a.rtf", false, EMLINK, false, true, BackupOutcome::Made},
    {"links refused, backup exists", "a.rtf", true, EPERM, true, false, BackupOutcome::Kept},
    {"links refused, no atomic rename, backup exists", "a.rtf", true, EPERM, false, true, BackupOutcome::Kept},
    {"first repair, mode and owner to set", "a.rtf", false, 0, false, false, BackupOutcome::Made, 0666},
    {"links refused, mode and owner to set", "a.rtf", false, EPERM, true, false, BackupOutcome::Made, 0666},
    {"nothing to repair, backup exists: touched in place", "a.rtf", true, 0, false, false, BackupOutcome::Kept, 0640,
     Content::Clean},
    {".rtk with nothing to repair", "a.rtk", false, 0, false, false, BackupOutcome::InPlace, 0640, Content::Clean},
    {"first repair of a large file, in pieces", "a.rtf", false, 0, false, false, BackupOutcome::Made, 0640,
     Content::Large},
    {"large file, links refused", "a.rtf", false, EPERM, true, false, BackupOutcome::Made, 0640, Content::Large},
    {"large file with nothing to repair, touched in place", "a.rtf", true, 0, false, false, BackupOutcome::Kept, 0640,
     Content::LargeClean},
    {"first repair, the folder's default access control list", "a.rtf", false, 0, false, false, BackupOutcome::Made,
     0640, Content::Small, false, false, false, true},
    {"links refused, access control lists", "a.rtf", false, EPERM, true, false, BackupOutcome::Made, 0660,
     Content::Small, false, false, false, true},
    {"first repair, the kernel links no open file directly", "a.rtf", false, 0, false, false, BackupOutcome::Made,
     0640, Content::Small, false, false, true},
};

// An access control list for the scenarios with "extended": P's where its mode is 0660 (another user
// may read and write it, and its mask, the group's permission bits, is more than its group's
// entry), and with "everything" the folder's default one (everything for that user, reading for all).
std::string NamedList(bool everything) {
  std::string bytes;
  const auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);  // the version, then tag, permission bits and id
  const std::uint32_t all = everything ? 7 : 6;
  const std::uint32_t entries[][3] = {
      {0x01, all, ~0u}, {0x02, all, 4321}, {0x04, 4, ~0u}, {0x10, all, ~0u}, {0x20, everything ? 4u : 0u, ~0u}};
  for (const auto& entry : entries) {
    put(entry[0], 2);
    put(entry[1], 2);
    put(entry[2], 4);
  }
  return bytes;
}

// The extended attributes of "path" and their values.
std::vector<std::pair<std::string, std::string>> ExtendedAttributes(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at += std::strlen(names.c_str() + at) + 1) {
    std::string value(65536, '\0');
    const ssize_t got = ::getxattr(path.c_str(), names.c_str() + at, value.data(), value.size());
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    attributes.emplace_back(names.c_str() + at, value);
  }
  std::sort(attributes.begin(), attributes.end());
  return attributes;
}

// The names in "dir". A temporary file whose removal was the call that failed is left by necessity;
// it is not counted.
Names ListAfter(const TempDir& dir) {
  Names names = dir.List();
  if (injection.failed == "unlink") {
    std::erase_if(names, [](const std::string& name) { return name.starts_with(".quenlow-"); });
  }
  return names;
}

// The message and cause that the failed call must give: what the headers promise for it.
// A file opened, or looked at, for reading: "Cannot open file"; one written to, or flushed:
// "Stream write error"; one that cannot be made or named: "Cannot create file". A repair opens its
// file once, for reading and writing: a failure of that open (or of what follows it) that still lets
// the file be opened for reading is reported when the rewrite begins, as "Cannot create file".
std::string Promised(const std::string& call, bool writing, const std::string& p) {
  if (call == "pread") return "Stream read error";
  if (!writing || ((call == "open" || call == "fstat") && injection.failedReading)) return "Cannot open file " + p;
  if (call == "write" || call == "writev" || call == "fsync" || call == "close" || call == "ftruncate") {
    return "Stream write error";
  }
  if (call == "fstat" && injection.failedWritten) return "Stream write error";
  return "Cannot create file " + p;
}

// True when the n-th call of "trace" (from 1) lies inside a run of the same pair of calls repeated,
// as when a large file is read and written in pieces: failing it would test nothing that its
// neighbours do not, so the countdown skips it.
bool InsideRepetition(const std::vector<std::string>& trace, int n) {
  const auto i = static_cast<std::size_t>(n - 1);
  return i >= 4 && i + 4 < trace.size() && trace[i - 2] == trace[i] && trace[i + 2] == trace[i] &&
         trace[i - 4] == trace[i] && trace[i + 4] == trace[i] && trace[i - 1] == trace[i + 1];
}

TEST(FileLayerFaults, EveryFailedCallLeavesTheFilesAsTheyWere) {
  const mode_t mask = ::umask(022);  // the usual file mask, which takes bits off 0666
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    int failures = 0;
    int survived = 0;
    std::vector<std::string> trace;  // of the repair that passes untouched (n = 0 makes it)
    for (int n = 0;; ++n) {
      if (InsideRepetition(trace, n)) continue;
      SCOPED_TRACE("call " + std::to_string(n));
      TempDir dir;
      // "held": the file that holds P's content, P itself unless P is a link to it.
      const std::string held = dir.Write(s.linked ? "t/a.rtf" : s.file, Original(s.content));
      if (s.linked) {
        ASSERT_EQ(::symlink("t/a.rtf", (dir / s.file).c_str()), 0);
      }
      const std::string p = dir / s.file;
      ASSERT_EQ(::chmod(p.c_str(), s.mode), 0);
      if (s.mode == 0666 && ::geteuid() == 0) {
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
      }
      if (s.extended) {
        const std::string own = NamedList(false);
        const std::string folderDefault = NamedList(true);
        const bool set =
            (s.mode != 0660 || ::setxattr(p.c_str(), "system.posix_acl_access", own.data(), own.size(), 0) == 0) &&
            ::setxattr(p.c_str(), "user.quenlow", "notes", 5, 0) == 0 &&
            ::setxattr(dir.path().c_str(), "system.posix_acl_default", folderDefault.data(), folderDefault.size(), 0) ==
                0;
        if (!set) {
          if (quenlow::testing::UnderContinuousIntegration()) ADD_FAILURE() << "no access control lists in " << dir.path();
          std::printf("[ skipped  ] %s: the temporary folder keeps no access control lists\n", s.name);
          break;
        }
      }
      const auto attributesBefore = ExtendedAttributes(p);
      const std::string b = dir / "a.rtk";
      if (s.backupExists) dir.Write("a.rtk", kOlderBackup);
      const Entry pBefore = Look(p);
      const Entry heldBefore = Look(held);
      const Names withBackup = s.linked ? Names{"a.rtf", "a.rtk", "t"} : Names{"a.rtf", "a.rtk"};
      const Entry bBefore = Look(b);
      const Names listBefore = dir.List();

      injection = Injection{};
      injection.failAt = n;
      injection.linkError = s.linkError;
      injection.noUnnamedFiles = s.noUnnamedFiles;
      injection.noAtomicRename = s.noAtomicRename;
      injection.noProc = s.noProc;
      injection.noDirectLinks = s.noDirectLinks;
      std::string message;
      std::string cause;
      RepairResult result;
      {
        const ScopedCalls faulty(kFaulty);
        try {
          result = RepairFile(s.file, dir.path());
        } catch (const Error& e) {
          message = e.what();
          cause = e.cause();
        }
      }
      const bool injected = !injection.failed.empty();
      if (!message.empty()) {
        ASSERT_TRUE(injected) << "failed without a fault: " << message;
        SCOPED_TRACE(injection.failed + " failed with " + std::strerror(injection.error));
        ++failures;
        EXPECT_EQ(message, Promised(injection.failed, injection.failedWhileWriting, p));
        EXPECT_EQ(cause, std::generic_category().message(injection.error));
        EXPECT_EQ(Look(p), pBefore);
        EXPECT_EQ(Look(held), heldBefore);
        EXPECT_EQ(Look(b), bBefore);
        EXPECT_EQ(ListAfter(dir), listBefore) << "a temporary file or a backup was left";
        continue;
      }
      // The repair went through: whole, with the backup its outcome names.
      EXPECT_TRUE(ReadBytes(p) == Repaired(s.content));
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, s.mode);
      EXPECT_EQ(ExtendedAttributes(p), attributesBefore);
      if (s.linked) {
        EXPECT_EQ(Look(held), heldBefore) << "the file P led to is left as it was";
      }
      if (!injected) {
        EXPECT_EQ(result.backup, s.outcome);
      } else {
        ++survived;
        SCOPED_TRACE(injection.failed + " failed with " + std::strerror(injection.error) + " and was survived");
        // A refused link, or a backup name that cannot be looked at, costs the backup, not the repair.
        EXPECT_TRUE(result.backup == s.outcome || result.backup == BackupOutcome::NotMade)
            << static_cast<int>(result.backup);
        if (result.backup == BackupOutcome::NotMade) {
          EXPECT_EQ(result.backupCause, std::generic_category().message(injection.error));
        }
      }
      switch (result.backup) {
        case BackupOutcome::Made:
          EXPECT_TRUE(ReadBytes(b) == Original(s.content));
          if (s.linkError == 0) {
            EXPECT_EQ(Look(b).inode, heldBefore.inode) << "a link to the file that was read";
          } else {
            struct stat backup {};
            ASSERT_EQ(::lstat(b.c_str(), &backup), 0);
            EXPECT_TRUE(S_ISREG(backup.st_mode));
            EXPECT_EQ(backup.st_mode & 07777, s.mode);
            EXPECT_EQ(ExtendedAttributes(b), attributesBefore);
          }
          EXPECT_EQ(ListAfter(dir), withBackup);
          break;
        case BackupOutcome::Kept:
          EXPECT_EQ(Look(b), bBefore);
          EXPECT_EQ(ListAfter(dir), withBackup);
          break;
        case BackupOutcome::InPlace:
          EXPECT_EQ(ListAfter(dir), listBefore);
          break;
        default:
          EXPECT_EQ(Look(b), s.backupExists ? bBefore : Entry{});
          EXPECT_EQ(ListAfter(dir), listBefore);
          break;
      }
      if (n == 0) {
        trace = injection.trace;
        continue;
      }
      if (!injected) break;  // fewer than n calls: every call has failed once
    }
    std::printf("[ figures  ] %s: %d calls failed in turn, %d repairs refused, %d survived\n", s.name,
                failures + survived, failures, survived);
    EXPECT_GT(failures, 5);  // a file that is only given its time takes fewer than ten calls
  }
  ::umask(mask);
}

}  // namespace
}  // namespace quenlow

namespace quenlow {
namespace {

// --- Another program at work during the repair ------------------------------------------------------

// What the changing table does to P, once, just before the call it waits for.
struct Meddling {
  std::string path;                      // P
  // "open for writing", "link", "new file", "write" or "in place" (the first write, or the touch
  // that gives the file its new time)
  const char* when = "";
  bool linksRefused = false;
  bool noProc = false;  // no file is named through /proc nor linked directly: the backup is linked through P's name
  std::function<void(const std::string&)> change;
  bool done = false;
  // The entries that the layer opened while they were no regular file (a FIFO, a device, a socket,
  // a folder opened as a file), by path.
  std::vector<std::string> openedSpecial;
  // What the layer did to files: the write and writev calls, the flushes and the files it made.
  int writes = 0;
  int flushes = 0;
  int newFiles = 0;
  int opens = 0;  // of existing entries
};
Meddling meddling;

void MeddleAt(const char* moment) {
  if (meddling.done || meddling.when != std::string_view(moment)) return;
  meddling.done = true;
  meddling.change(meddling.path);
}

const CallTable kMeddling = [] {
  CallTable calls = SystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    const bool existing = (flags & (O_CREAT | O_DIRECTORY)) == 0;  // O_TMPFILE holds O_DIRECTORY
    if ((flags & O_ACCMODE) != O_RDONLY && meddling.path == path) MeddleAt("open for writing");
    if ((flags & O_ACCMODE) != O_RDONLY && !existing) {
      MeddleAt("new file");
      ++meddling.newFiles;
    }
    struct stat st {};
    if (existing && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) meddling.openedSpecial.push_back(path);
    if (existing) ++meddling.opens;
    return SystemCalls().open(path, flags, mode);
  };
  calls.linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (Temporary(to)) return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
    MeddleAt("link");
    if (meddling.linksRefused || (meddling.noProc && (ThroughProc(from) || (flags & AT_EMPTY_PATH) != 0))) {
      errno = meddling.linksRefused ? EPERM : ENOENT;
      return -1;
    }
    return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
  };
  calls.write = [](int fd, const void* data, size_t size) {
    MeddleAt("write");
    MeddleAt("in place");
    ++meddling.writes;
    return SystemCalls().write(fd, data, size);
  };
  calls.writev = [](int fd, const struct iovec* pieces, int count) {
    MeddleAt("write");
    MeddleAt("in place");
    ++meddling.writes;
    return SystemCalls().writev(fd, pieces, count);
  };
  calls.futimens = [](int fd, const struct timespec times[2]) {
    MeddleAt("in place");
    return SystemCalls().futimens(fd, times);
  };
  calls.fsync = [](int fd) {
    ++meddling.flushes;
    return SystemCalls().fsync(fd);
  };
  return calls;
}();

// A program that ignores locks appends to the file.
void Append(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "{appended}", 10), 10);
  ::close(fd);
}

// A program that saves by writing a new file and renaming it over the old one.
void Replace(const std::string& path) {
  quenlow::testing::WriteBytes(path + ".new", kOriginal + "{saved}");
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// A program that rewrites the file in place with content of the same size.
void Rewrite(const std::string& path) {
  timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &later[1]), 0);
  later[1].tv_sec += 10;  // a time the file cannot have had, whatever the clock's resolution
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
  ASSERT_EQ(::futimens(fd, later), 0);
  ::close(fd);
}

TEST(FileLayerChanges, AFileChangedDuringItsRepairIsLeftAsTheOtherProgramLeftIt) {
  struct {
    const char* name;
    const char* when;
    void (*change)(const std::string&);
    bool backupExists;
    bool linksRefused;
    bool noProc = false;
  } const cases[] = {
      {"appended while the new content is written", "write", Append, false, false},
      {"appended between read and rewrite", "new file", Append, false, false},
      {"replaced while the new content is written", "write", Replace, false, false},
      {"replaced between read and rewrite", "new file", Replace, true, false},
      {"rewritten in place, same size", "write", Rewrite, true, false},
      {"replaced before the copy for the backup", "link", Replace, false, true},
      {"replaced before the backup is linked through its name", "link", Replace, false, false, true},
      {"appended while the copy for the backup is written", "write", Append, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", kOriginal);
    if (c.backupExists) dir.Write("a.rtk", kOlderBackup);
    const Entry bBefore = Look(dir / "a.rtk");
    meddling = Meddling{};
    meddling.path = p;
    meddling.when = c.when;
    meddling.change = c.change;
    meddling.linksRefused = c.linksRefused;
    meddling.noProc = c.noProc;
    std::string message;
    std::string cause;
    {
      const ScopedCalls changing(kMeddling);
      try {
        RepairFile("a.rtf", dir.path());
      } catch (const Error& e) {
        message = e.what();
        cause = e.cause();
      }
    }
    ASSERT_TRUE(meddling.done);
    EXPECT_EQ(message, "File " + p + " changed while it was being repaired");
    EXPECT_EQ(cause, "another program changed or replaced it");
    // What the other program wrote is there, untouched, and nothing of the repair is left.
    std::string theirs = ReadBytes(p);
    EXPECT_NE(theirs, kOriginal);
    EXPECT_NE(theirs.find("\\*\\footnote"), std::string::npos);
    EXPECT_EQ(Look(dir / "a.rtk"), bBefore);
    EXPECT_EQ(dir.List(), c.backupExists ? (Names{"a.rtf", "a.rtk"}) : Names{"a.rtf"});
  }
}

// --- Entries that are no regular files ------------------------------------------------------------

// A FIFO, a device, a socket or a folder at a listed name is refused before it is opened: opening a
// device can act (a pseudo-terminal is allocated, a tape rewound), opening a FIFO releases a writer
// that waits for a reader.
TEST(FileLayerSpecialFiles, AreRefusedWithoutBeingOpened) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.rtf").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/ptmx", (dir / "terminal.rtf").c_str()), 0);
  quenlow::testing::MakeSocket(dir / "socket.rtf");
  ASSERT_EQ(::mkdir((dir / "folder.rtf").c_str(), 0755), 0);
  const Names before = dir.List();
  const std::string entries[] = {dir / "fifo.rtf", "/dev/ptmx", dir / "terminal.rtf", dir / "socket.rtf",
                                 dir / "folder.rtf"};
  for (const std::string& path : entries) {
    SCOPED_TRACE(path);
    if (::access(path.c_str(), F_OK) != 0) {
      std::printf("[ note     ] %s: no such entry here, not tried\n", path.c_str());
      continue;
    }
    meddling = Meddling{};
    std::vector<Error> errors;
    std::string content = "before";
    {
      const ScopedCalls watched(kMeddling);
      StreamReplacer stream(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
      ReplacerFilter filter(stream);
      const std::function<void()> uses[] = {
          [&] { files::ReadFile(path, content); },
          [&] { files::ReadThrough(path, files::FileStamp{}, filter); },
          [&] { files::WriteRepaired(path, "", kRepaired, files::FileStamp{}); },
      };
      for (const auto& use : uses) {
        try {
          use();
          ADD_FAILURE() << "not refused";
        } catch (const Error& e) {
          errors.push_back(e);
        }
      }
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_STREQ(errors[0].what(), ("Cannot open file " + path).c_str());
    EXPECT_STREQ(errors[1].what(), ("Cannot open file " + path).c_str());
    EXPECT_STREQ(errors[2].what(), ("Cannot create file " + path).c_str());
    for (const Error& e : errors) EXPECT_EQ(e.cause(), "not a regular file");
    EXPECT_EQ(content, "before");
    EXPECT_EQ(meddling.openedSpecial, Names{}) << "an entry that is no regular file was opened";
  }
  EXPECT_EQ(dir.List(), before);
}

// Puts a FIFO in the place of the file, as another program could at any moment.
void ReplaceByFifo(const std::string& path) {
  ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0644), 0);
  ASSERT_EQ(::rename((path + ".fifo").c_str(), path.c_str()), 0);
}

// A FIFO that takes the file's place after it was read is not opened by the opens that follow: the
// rewrite's own, the copy for a backup, the read again of a file read in pieces.
TEST(FileLayerSpecialFiles, AFifoThatTakesTheFilesPlaceIsNotOpened) {
  const std::string changed = "another program changed or replaced it";
  struct {
    const char* name;
    const char* when;  // "" : between the read and the rewrite
    Content content;
    bool linksRefused;
    const char* message;  // P in place of %s
    std::string cause;
  } const cases[] = {
      {"between the read and the rewrite", "", Content::Small, false, "Cannot create file %s", "not a regular file"},
      {"before the copy for the backup", "link", Content::Small, true, "File %s changed while it was being repaired",
       changed},
      {"before a large file is read again for its new content", "new file", Content::Large, false,
       "File %s changed while it was being repaired", changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", Original(c.content));
    std::string content;
    files::FileStamp stamp;
    ASSERT_TRUE(files::ReadFile(p, content, &stamp));
    meddling = Meddling{};
    meddling.path = p;
    meddling.when = c.when;
    meddling.change = ReplaceByFifo;
    meddling.linksRefused = c.linksRefused;
    if (*c.when == '\0') ReplaceByFifo(p);
    std::string message;
    std::string cause;
    {
      const ScopedCalls watched(kMeddling);
      StreamReplacer stream(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
      ReplacerFilter filter(stream);
      try {
        if (c.content == Content::Large) {
          files::WriteFiltered(p, dir / "a.rtk", stamp, filter);
        } else {
          files::WriteRepaired(p, dir / "a.rtk", content, stamp);
        }
      } catch (const Error& e) {
        message = e.what();
        cause = e.cause();
      }
    }
    EXPECT_TRUE(*c.when == '\0' || meddling.done);
    EXPECT_EQ(message, FormatPath(c.message, p));
    EXPECT_EQ(cause, c.cause);
    EXPECT_EQ(meddling.openedSpecial, Names{}) << "the FIFO was opened";
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.List(), Names{"a.rtf"});
  }
}

// --- A run that finds nothing to repair -------------------------------------------------------------

// The modification time of "path", in nanoseconds since the epoch.
std::int64_t Modified(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Gives "path" a modification time long past, so that a new one shows.
void MakeOld(const std::string& path) {
  const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

// Another program saves the file with a shorter text, as an editor that writes in place does.
const std::string kSavedMeanwhile = "NEW CONTENT\n";
void SaveShorter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kSavedMeanwhile.data(), kSavedMeanwhile.size()), static_cast<ssize_t>(kSavedMeanwhile.size()));
  ::close(fd);
}

// A file with nothing to repair whose backup exists, or that is its own backup, keeps its bytes: the
// run writes none, makes no file and flushes nothing, and the file, the same file still, gets the new
// modification time that a rewrite would give it. What another program saves in it at the moment the
// run would write stays as that program saved it.
TEST(FileLayerNothingToRepair, NoByteIsWrittenAndWhatAnotherProgramSavesStays) {
  struct {
    const char* name;
    const char* file;
    Content content;
    BackupOutcome outcome;
  } const cases[] = {
      {"its backup exists", "a.rtf", Content::Clean, BackupOutcome::Kept},
      {"it is its own backup", "a.rtk", Content::Clean, BackupOutcome::InPlace},
      {"read in pieces", "a.rtf", Content::LargeClean, BackupOutcome::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = dir.Write(c.file, Original(c.content));
    if (c.outcome == BackupOutcome::Kept) dir.Write("a.rtk", kOlderBackup);
    ASSERT_NO_FATAL_FAILURE(MakeOld(p));
    const Entry before = Look(p);
    const std::int64_t old = Modified(p);
    const Names names = dir.List();

    meddling = Meddling{};
    RepairResult result;
    {
      const ScopedCalls watched(kMeddling);
      result = RepairFile(c.file, dir.path());
    }
    EXPECT_EQ(result.counts.occurrences, 0);
    EXPECT_EQ(result.backup, c.outcome);
    EXPECT_TRUE(Look(p) == before) << "not the same file with the same bytes";
    EXPECT_GT(Modified(p), old);
    EXPECT_EQ(meddling.writes, 0);
    EXPECT_EQ(meddling.flushes, 0);
    EXPECT_EQ(meddling.newFiles, 0);
    EXPECT_EQ(meddling.opens, 1) << "the file is read and given its time through one open";
    EXPECT_EQ(dir.List(), names);

    meddling = Meddling{};
    meddling.path = p;
    meddling.when = "in place";
    meddling.change = SaveShorter;
    {
      const ScopedCalls changing(kMeddling);
      result = RepairFile(c.file, dir.path());
    }
    ASSERT_TRUE(meddling.done);
    EXPECT_EQ(result.backup, c.outcome);
    const std::string now = ReadBytes(p);
    EXPECT_TRUE(now == kSavedMeanwhile) << now.size() << " bytes: " << now.substr(0, 40);
    EXPECT_EQ(Look(p).inode, before.inode);
    EXPECT_EQ(dir.List(), names);
  }
}

// A file that another user owns and lets this one write: leaving its access time as it is would take
// its owner, so the run sets both times to now, which the write access allows, as a write would have.
TEST(FileLayerNothingToRepair, AFileOfAnotherUserGetsItsNewTimeAsAWriteWouldGiveIt) {
  QUENLOW_REQUIRE(::geteuid() == 0, "needs root to run as another user");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string p = dir.Write("a.rtf", Original(Content::Clean));
  dir.Write("a.rtk", kOlderBackup);
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  ASSERT_NO_FATAL_FAILURE(MakeOld(p));
  const Entry before = Look(p);
  const std::int64_t old = Modified(p);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(5);
    try {
      const RepairResult result = RepairFile("a.rtf", dir.path());
      ::_exit(result.counts.occurrences == 0 && result.backup == BackupOutcome::Kept ? 0 : 4);
    } catch (const Error& e) {
      std::fprintf(stderr, "%s (%s)\n", e.what(), e.cause().c_str());
      ::_exit(3);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(Look(p) == before);
  EXPECT_GT(Modified(p), old);
}

// --- Names too long for the system -----------------------------------------------------------------

// A file whose path is near PATH_MAX can be read while the name of the temporary file beside it is
// too long for the system: its rewrite says so before it makes anything, as CheckRewriteNames does.
// A temporary file's name of PATH_MAX - 1 bytes still fits.
TEST(FileLayerLongNames, ATemporaryFileNameTooLongIsRefusedBeforeAnythingIsMade) {
  constexpr std::size_t kTemporaryName = sizeof ".quenlow-xxxxxx" - 1;
  for (const std::size_t temporaryLength : {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX}}) {
    SCOPED_TRACE(temporaryLength);
    const bool fits = temporaryLength < PATH_MAX;
    TempDir dir;
    // Folders of up to 200 bytes each, nested to the length wanted.
    const std::size_t folderLength = temporaryLength - kTemporaryName;
    std::string folder = dir.path();
    while (folder.size() < folderLength) {
      const std::size_t room = folderLength - folder.size() - 1;  // for the name, without its '/'
      const std::size_t name = room <= 200 ? room : room - 200 < 2 ? 150 : 200;
      folder += std::string(name, 'd') + "/";
      ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    ASSERT_EQ(folder.size(), folderLength);
    quenlow::testing::WriteBytes(folder + "a.rtf", kOriginal);
    quenlow::testing::ExpectTheTemporaryNameChecked(dir, folder.substr(dir.path().size()), fits, kOriginal, kRepaired);
  }
}

// --- Where links are refused, P is never missing -----------------------------------------------------

// At every call of the repair, P must be there with its original content, and B absent or whole.
struct Watch {
  std::string p;
  std::string b;
  int calls = 0;
  std::vector<std::string> breaches;
  bool replaced = false;  // the rename over P has been made
};
Watch watch;

void Inspect(const char* call) {
  ++watch.calls;
  if (watch.replaced) return;
  struct stat st {};
  if (::lstat(watch.p.c_str(), &st) != 0) {
    watch.breaches.push_back(std::string("P missing before ") + call);
  } else if (ReadBytes(watch.p) != kOriginal) {
    watch.breaches.push_back(std::string("P changed before ") + call);
  }
  if (::lstat(watch.b.c_str(), &st) == 0 && ReadBytes(watch.b) != kOriginal) {
    watch.breaches.push_back(std::string("B partial before ") + call);
  }
}

#define WATCHED(call)                          \
  [](auto... args) {                           \
    Inspect(#call);                            \
    return SystemCalls().call(args...);        \
  }

const CallTable kWatched = {
    .open =
        [](const char* path, int flags, mode_t mode) {
          Inspect("open");
#ifdef O_TMPFILE
          if ((flags & O_TMPFILE) == O_TMPFILE) {  // as on FAT
            errno = EOPNOTSUPP;
            return -1;
          }
#endif
          return SystemCalls().open(path, flags, mode);
        },
    .close = WATCHED(close),
    .fstat = WATCHED(fstat),
    .stat = WATCHED(stat),
    .lstat = WATCHED(lstat),
    .access = WATCHED(access),
    .faccessat = WATCHED(faccessat),
    .realpath = WATCHED(realpath),
    .flock = WATCHED(flock),
    .fcntl = WATCHED(fcntl),
    .duplicate = WATCHED(duplicate),
    .pread = WATCHED(pread),
    .write = WATCHED(write),
    .writev = WATCHED(writev),
    .fallocate = WATCHED(fallocate),
    .ftruncate = WATCHED(ftruncate),
    .fchmod = WATCHED(fchmod),
    .fchown = WATCHED(fchown),
    .flistxattr = WATCHED(flistxattr),
    .fgetxattr = WATCHED(fgetxattr),
    .fsetxattr = WATCHED(fsetxattr),
    .fremovexattr = WATCHED(fremovexattr),
    .futimens = WATCHED(futimens),
    .fsync = WATCHED(fsync),
    .linkat =
        [](int, const char*, int, const char*, int) {
          Inspect("linkat");
          errno = EPERM;
          return -1;
        },
    .rename =
        [](const char* from, const char* to) {
          Inspect("rename");
          const int rc = SystemCalls().rename(from, to);
          if (rc == 0 && watch.p == to) watch.replaced = true;
          return rc;
        },
    .renameat2 = WATCHED(renameat2),
    .unlink = WATCHED(unlink),
    .opendir = WATCHED(opendir),
    .readdir = WATCHED(readdir),
    .closedir = WATCHED(closedir),
};

TEST(FileLayerLinksRefused, TheFileIsNeverMissingAndTheBackupIsAFlushedCopy) {
  TempDir dir;
  const std::string p = dir.Write("a.rtf", kOriginal);
  ASSERT_EQ(::chmod(p.c_str(), 0604), 0);
  const timespec old[2] = {{1'000'000'000, 5}, {1'200'000'000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  watch = Watch{};
  watch.p = p;
  watch.b = dir / "a.rtk";
  RepairResult result;
  {
    const ScopedCalls watched(kWatched);
    result = RepairFile("a.rtf", dir.path());
  }
  EXPECT_TRUE(watch.replaced);
  EXPECT_EQ(watch.breaches, Names{});
  EXPECT_EQ(result.backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(p), kRepaired);
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), kOriginal);
  struct stat b {};
  ASSERT_EQ(::stat((dir / "a.rtk").c_str(), &b), 0);
  EXPECT_EQ(b.st_mode & 07777, 0604u);
  EXPECT_EQ(b.st_mtim.tv_sec, old[1].tv_sec);
  EXPECT_EQ(b.st_mtim.tv_nsec, old[1].tv_nsec);
  EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));
}

// --- A file system that takes a few bytes per write ----------------------------------------------

// Every write takes at most this many bytes (as a signal or a slow device can cut a write short),
// so that the writer must go on where each call stopped, also inside a gathered piece.
constexpr std::size_t kTaken = 5;

const CallTable kShortWrites = [] {
  CallTable calls = SystemCalls();
  calls.write = [](int fd, const void* data, size_t size) {
    return SystemCalls().write(fd, data, size < kTaken ? size : kTaken);
  };
  calls.writev = [](int fd, const struct iovec* pieces, int count) {
    // The first pieces up to kTaken bytes, the last of them cut.
    struct iovec taken[kTaken];
    int n = 0;
    std::size_t room = kTaken;
    for (int i = 0; i < count && room > 0; ++i) {
      const std::size_t size = pieces[i].iov_len < room ? pieces[i].iov_len : room;
      taken[n++] = {pieces[i].iov_base, size};
      room -= size;
      if (n == static_cast<int>(kTaken)) break;
    }
    return SystemCalls().writev(fd, taken, n);
  };
  return calls;
}();

TEST(FileLayerShortWrites, EveryByteIsWrittenOnceInItsPlace) {
  // Occurrences side by side, at the ends and apart: pieces that are empty, short and long.
  const std::string original = "\\*\\footnote\\*\\FOOTNOTE{a}\\*\\footnote" + std::string(100, 'x') +
                               "{\\*\\footnote b}\\*\\footnote";
  const std::string repaired =
      "\\footnote\\footnote{a}\\footnote" + std::string(100, 'x') + "{\\footnote b}\\footnote";
  for (const bool backupExists : {false, true}) {
    SCOPED_TRACE(backupExists ? "a later run" : "a first run");
    TempDir dir;
    const std::string p = dir.Write("a.rtf", original);
    if (backupExists) dir.Write("a.rtk", kOlderBackup);
    RepairResult result;
    {
      const ScopedCalls shortWrites(kShortWrites);
      result = RepairFile("a.rtf", dir.path());
    }
    EXPECT_EQ(result.counts.occurrences, 5);
    EXPECT_EQ(ReadBytes(p), repaired);
    EXPECT_EQ(ReadBytes(dir / "a.rtk"), backupExists ? kOlderBackup : original);
    // The next run finds nothing to repair and leaves the bytes as they are.
    {
      const ScopedCalls shortWrites(kShortWrites);
      result = RepairFile("a.rtf", dir.path());
    }
    EXPECT_EQ(result.counts.occurrences, 0);
    EXPECT_EQ(ReadBytes(p), repaired);
    EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));
  }
}

// --- The calls a repair makes ------------------------------------------------------------------------

// The calls made, by name, with the path each looked at ("" for a call on a descriptor).
std::vector<std::pair<std::string, std::string>> made;

const CallTable kCounted = [] {
  CallTable calls = SystemCalls();
  calls.stat = [](const char* path, struct stat* st) {
    made.emplace_back("stat", path);
    return SystemCalls().stat(path, st);
  };
  calls.lstat = [](const char* path, struct stat* st) {
    made.emplace_back("lstat", path);
    return SystemCalls().lstat(path, st);
  };
  calls.fstat = [](int fd, struct stat* st) {
    made.emplace_back("fstat", "");
    return SystemCalls().fstat(fd, st);
  };
  calls.access = [](const char* path, int mode) {
    made.emplace_back("access", path);
    return SystemCalls().access(path, mode);
  };
  calls.ftruncate = [](int fd, off_t length) {
    made.emplace_back("ftruncate", "");
    return SystemCalls().ftruncate(fd, length);
  };
  calls.write = [](int fd, const void* data, size_t size) {
    made.emplace_back("write", "");
    return SystemCalls().write(fd, data, size);
  };
  calls.writev = [](int fd, const struct iovec* pieces, int count) {
    made.emplace_back("write", "");
    return SystemCalls().writev(fd, pieces, count);
  };
  calls.linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    made.emplace_back("linkat", to);
    return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
  };
  return calls;
}();

std::size_t CountMade(const std::string& call, const std::string& path) {
  return static_cast<std::size_t>(std::count(made.begin(), made.end(), std::pair{call, path}));
}

// What one run learns of the system it learns once: whether /proc names open files is asked for the
// first file made without a name, not for each.
TEST(FileLayerCalls, ProcIsAskedOnceInARun) {
  TempDir dir;
  for (const char* name : {"a.rtf", "b.rtf", "c.rtf"}) dir.Write(name, kOriginal);
  made.clear();
  {
    const ScopedCalls counted(kCounted);
    for (const char* name : {"a.rtf", "b.rtf", "c.rtf"}) EXPECT_EQ(RepairFile(name, dir.path()).counts.occurrences, 2);
  }
  const auto asked = std::count_if(made.begin(), made.end(), [](const auto& call) { return call.first == "access"; });
  EXPECT_LE(asked, 1);
  for (const char* name : {"a.rtf", "b.rtf", "c.rtf"}) EXPECT_EQ(ReadBytes(dir / name), kRepaired);
}

// Nothing is looked at twice for one file: its folder, which holds the backup too, once by the plan
// and once for the rule of sticky folders; a backup name that the folder's names show free not at
// all before the link that makes it;
// and the size of a file written in pieces not after the allocation that gave it.
TEST(FileLayerCalls, AFileLooksAtEachNameOnce) {
  const struct {
    const char* name;
    Content content;
  } cases[] = {
      {"a first repair", Content::Small},
      {"nothing to repair, no backup yet", Content::Clean},
      {"in pieces", Content::Large},
      {"in pieces, nothing to repair, no backup yet", Content::LargeClean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("a.rtf", Original(c.content));
    made.clear();
    RepairResult result;
    {
      const ScopedCalls counted(kCounted);
      result = RepairFile("a.rtf", dir.path());
    }
    EXPECT_EQ(result.backup, BackupOutcome::Made);
    EXPECT_TRUE(ReadBytes(dir / "a.rtf") == Repaired(c.content));
    EXPECT_TRUE(ReadBytes(dir / "a.rtk") == Original(c.content));
    EXPECT_EQ(CountMade("stat", dir.path()), 2u) << "the plan's look and the sticky-folder rule's";
    EXPECT_EQ(CountMade("lstat", dir / "a.rtk"), 0u) << "the folder's names, which the plan reads, show it absent";
    const auto lastWrite = std::find_if(made.rbegin(), made.rend(), [](const auto& call) { return call.first == "write"; });
    ASSERT_TRUE(lastWrite != made.rbegin() && lastWrite != made.rend());
    EXPECT_NE(std::prev(lastWrite)->first, "fstat") << "the size was asked after the allocation that gave it";
  }
}

// A first repair of a file larger than a piece, with its counts made on a thread of their own
// (RepairOptions::countBesideFrom), gives what the repair that counts as it writes gives: the new
// content, the counts, the pictures and the backup. Where the system gives no second handle on the
// file it counts as it writes; where a read through that handle fails, the repair fails as a read
// error, with the files as they were.
int duplicated = -1;  // the handle the side reader got

TEST(CountsBeside, AgreeWithTheCountsMadeAsTheFileIsWritten) {
  const char* const tokens[] = {"#{\\*\\footnote a}", "K{\\*\\footnote b}",
                                "${\\footnote c}",    "+{\\*\\FootNote d}",
                                "\\{bmc p.bmp\\}",    "\\{bml q.bmp\\}",
                                "\\*\r\n\\footnote",  "\\*\\*\\footnote",
                                "{\\*\\bkmkstart x}", "text ",
                                "\\par\r\n",          "*"};
  const CallTable noSecondHandle = [] {
    CallTable calls = SystemCalls();
    calls.duplicate = [](int) {
      errno = EMFILE;
      return -1;
    };
    return calls;
  }();
  std::mt19937 random(33);
  for (int c = 0; c < 12; ++c) {
    std::string text;
    const std::size_t size = (std::size_t{300} << 10) + random() % (std::size_t{2} << 20);
    while (text.size() < size) {
      text += tokens[random() % std::size(tokens)];
      text.append(random() % 64, 'o');
    }
    SCOPED_TRACE("case " + std::to_string(c) + ", " + std::to_string(text.size()) + " bytes");
    RepairResult results[3];
    std::string contents[3];
    for (int way = 0; way < 3; ++way) {
      TempDir project;
      const std::string p = project.Write("t.rtf", text);
      RepairPlan plan;
      plan.Add({"t.rtf"}, project.path());
      RepairOptions options;
      options.countBesideFrom = way == 0 ? 0 : 1;
      if (way == 2) {
        const ScopedCalls refused(noSecondHandle);
        results[way] = RepairFile(plan, 0, options);
      } else {
        results[way] = RepairFile(plan, 0, options);
      }
      contents[way] = ReadBytes(p);
      EXPECT_EQ(ReadBytes(project / "t.rtk"), text);
    }
    for (int way = 1; way < 3; ++way) {
      SCOPED_TRACE(way == 1 ? "beside" : "no second handle");
      EXPECT_TRUE(contents[way] == contents[0]);
      EXPECT_EQ(results[way].counts, results[0].counts);
      EXPECT_EQ(results[way].pictures, results[0].pictures);
      EXPECT_EQ(results[way].backup, results[0].backup);
    }
    EXPECT_GT(results[0].counts.occurrences, 0);
    EXPECT_FALSE(results[0].pictures.empty());
  }
}

TEST(CountsBeside, AReadThatFailsBesideLeavesTheFilesAsTheyWere) {
  const CallTable failingBeside = [] {
    CallTable calls = SystemCalls();
    calls.duplicate = [](int fd) {
      duplicated = SystemCalls().duplicate(fd);
      return duplicated;
    };
    calls.pread = [](int fd, void* data, size_t size, off_t offset) -> ssize_t {
      if (fd == duplicated && offset > 0) {
        errno = EIO;
        return -1;
      }
      return SystemCalls().pread(fd, data, size, offset);
    };
    return calls;
  }();
  std::string text;
  for (int i = 0; text.size() < (std::size_t{3} << 20); ++i)
    text += "#{\\*\\footnote topic " + std::to_string(i) + "} text\r\n";
  TempDir project;
  const std::string p = project.Write("t.rtf", text);
  RepairPlan plan;
  plan.Add({"t.rtf"}, project.path());
  RepairOptions options;
  options.countBesideFrom = 1;
  duplicated = -1;
  try {
    const ScopedCalls failing(failingBeside);
    RepairFile(plan, 0, options);
    ADD_FAILURE() << "the repair did not fail";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Stream read error");
    EXPECT_NE(e.cause().find(std::generic_category().message(EIO)), std::string::npos) << e.cause();
  }
  EXPECT_NE(duplicated, -1);
  EXPECT_EQ(project.List(), (Names{"t.rtf"}));
  EXPECT_TRUE(ReadBytes(p) == text);
}

}  // namespace
}  // namespace quenlow
