// The POSIX file layer where the system gives the answers it seldom gives, through the layer's table
// of calls (engine/files/posix/calls.h): a write that takes nothing, extended attributes that grow
// or go between the call that sizes them and the call that reads them, a read cut short by a signal
// or by the file's end, times before 1970, an entry that another program replaces between the look
// at it and its opening, a folder where every temporary name is taken. Each is met as the headers
// say: the repair goes through whole, or fails with the promised message and leaves every file as
// it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/files/file_io.h"
#include "engine/files/posix/calls.h"
#include "engine/repair.h"
#include "support/by_name.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using files::posix::CallTable;
using files::posix::ScopedCalls;
using files::posix::SystemCalls;
using testing::ReadBytes;
using testing::TempDir;
using Names = std::vector<std::string>;

const std::string kOriginal = "{\\rtf1 {\\*\\footnote one} text {\\*\\footnote two}}";
const std::string kRepaired = "{\\rtf1 {\\footnote one} text {\\footnote two}}";
constexpr char kAttribute[] = "user.quenlow-test";

// How the table below answers otherwise than the system would, in the case that runs.
struct Odd {
  bool writesTakeNothing = false;  // write(2) and writev(2) return 0, as a full device may
  bool linksRefused = false;       // no backup link: the backup is a copy
  int listGrows = 0;               // flistxattr into a buffer: ERANGE so many times, as if names came
  bool listSizeFails = false;      // flistxattr asked for the size alone: EIO
  int valueGrows = 0;              // fgetxattr into a buffer: ERANGE so many times
  bool valueGoes = false;          // fgetxattr asked for the size alone: ENODATA, the attribute gone
  int readsInterrupted = 0;        // pread: EINTR so many times
  bool endsEarly = false;          // the file ends before its size: half of it, then nothing
  // Just before the listed file is first opened, another program puts a FIFO ("fifo") or another
  // file ("file") in its place.
  std::string swap = {};
  std::string listed = {};
  bool namesTaken = false;  // no file made without a name, and every name tried for one exists
  int namesTried = 0;
};
Odd odd;

bool Temporary(const char* path) { return std::string_view(path).find("/.quenlow-") != std::string_view::npos; }

const CallTable kOdd = [] {
  CallTable calls = SystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (!odd.swap.empty() && path == odd.listed && (flags & O_CREAT) == 0) {
      const std::string swap = std::exchange(odd.swap, "");
      ::unlink(path);
      if (swap == "fifo") {
        ::mkfifo(path, 0644);
      } else {
        testing::WriteBytes(path, kOriginal);
      }
    }
#ifdef O_TMPFILE
    if (odd.namesTaken && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
#endif
    if (odd.namesTaken && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
      ++odd.namesTried;
      errno = EEXIST;
      return -1;
    }
    return SystemCalls().open(path, flags, mode);
  };
  calls.write = [](int fd, const void* data, size_t size) -> ssize_t {
    return odd.writesTakeNothing ? 0 : SystemCalls().write(fd, data, size);
  };
  calls.writev = [](int fd, const struct iovec* pieces, int count) -> ssize_t {
    return odd.writesTakeNothing ? 0 : SystemCalls().writev(fd, pieces, count);
  };
  calls.linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (odd.linksRefused && !Temporary(to)) {
      errno = EPERM;
      return -1;
    }
    return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
  };
  calls.flistxattr = [](int fd, char* names, size_t size) -> ssize_t {
    if (names != nullptr && odd.listGrows > 0) {
      --odd.listGrows;
      errno = ERANGE;
      return -1;
    }
    if (names == nullptr && odd.listSizeFails) {
      errno = EIO;
      return -1;
    }
    return SystemCalls().flistxattr(fd, names, size);
  };
  calls.fgetxattr = [](int fd, const char* name, void* value, size_t size) -> ssize_t {
    if (value != nullptr && odd.valueGrows > 0) {
      --odd.valueGrows;
      errno = ERANGE;
      return -1;
    }
    if (value == nullptr && odd.valueGoes) {
      errno = ENODATA;
      return -1;
    }
    return SystemCalls().fgetxattr(fd, name, value, size);
  };
  calls.pread = [](int fd, void* data, size_t size, off_t offset) -> ssize_t {
    if (odd.readsInterrupted > 0) {
      --odd.readsInterrupted;
      errno = EINTR;
      return -1;
    }
    if (odd.endsEarly) return offset == 0 ? SystemCalls().pread(fd, data, size / 2, 0) : 0;
    return SystemCalls().pread(fd, data, size, offset);
  };
  return calls;
}();

// The modification time of "path", in nanoseconds since the epoch.
long long Modified(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Gives "path" an extended attribute of the user's; false where the file system keeps none.
bool GiveAttribute(const std::string& path) { return ::setxattr(path.c_str(), kAttribute, "value", 5, 0) == 0; }

std::string Attribute(const std::string& path) {
  char value[64];
  const ssize_t size = ::getxattr(path.c_str(), kAttribute, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

// The answers that the repair survives: it is whole, and the backup holds the original.
TEST(FileLayerAnswers, WhatTheRepairGoesThrough) {
  const struct {
    const char* name;
    Odd odd;
    bool attribute;  // the file has an extended attribute, which the repaired file keeps
  } cases[] = {
      {"the names of the attributes grow between two calls", {.listGrows = 2}, true},
      {"an attribute's value grows between two calls", {.valueGrows = 1}, true},
      {"an attribute goes between two calls", {.valueGoes = true}, false},
      {"a read is interrupted by a signal", {.readsInterrupted = 2}, false},
      {"a backup copy (links refused)", {.linksRefused = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", kOriginal);
    if (c.attribute && !GiveAttribute(p)) {
      std::printf("[ skipped  ] %s: the temporary folder keeps no extended attributes\n", c.name);
      continue;
    }
    odd = c.odd;
    {
      const ScopedCalls calls(kOdd);
      const RepairResult result = RepairFile("a.rtf", dir.path());
      EXPECT_EQ(result.backup, BackupOutcome::Made);
    }
    EXPECT_EQ(ReadBytes(p), kRepaired);
    EXPECT_EQ(ReadBytes(dir / "a.rtk"), kOriginal);
    EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));
    if (c.attribute) {
      EXPECT_EQ(Attribute(p), "value");
    }
  }
}

// A backup copy has the times of the original, also before 1970 (negative times).
TEST(FileLayerAnswers, ABackupCopyKeepsTimesBefore1970) {
  TempDir dir;
  const std::string p = dir.Write("a.rtf", kOriginal);
  const struct timespec times[2] = {{-86'400 * 365, 250'000'000}, {-86'400 * 365 * 2, 750'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  const long long modified = Modified(p);
  ASSERT_LT(modified, 0);
  odd = Odd{.linksRefused = true};
  {
    const ScopedCalls calls(kOdd);
    EXPECT_EQ(RepairFile("a.rtf", dir.path()).backup, BackupOutcome::Made);
  }
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), kOriginal);
  EXPECT_EQ(Modified(dir / "a.rtk"), modified);
}

// The answers that refuse the repair, with the message and cause of each, the files as they were.
// The message and cause with which the repair of "a.rtf" in "dir" fails while the calls answer as
// "answers" says (both empty when it goes through).
struct Refusal {
  std::string message;
  std::string cause;
};
Refusal RepairUnder(const Odd& answers, const TempDir& dir) {
  odd = answers;
  const ScopedCalls calls(kOdd);
  try {
    RepairFile("a.rtf", dir.path());
  } catch (const Error& e) {
    return {e.what(), e.cause()};
  }
  return {};
}

// "message" with the path "path" where it holds "<p>".
std::string Promised(std::string message, const std::string& path) {
  if (const auto at = message.find("<p>"); at != std::string::npos) message.replace(at, 3, path);
  return message;
}

TEST(FileLayerAnswers, WhatRefusesTheRepair) {
  const struct {
    const char* name;
    Odd odd;
    std::string message;  // "<p>" stands for the listed file's path
    std::string cause;
  } cases[] = {
      {"a gathered write takes nothing", {.writesTakeNothing = true}, "Stream write error", "No space left on device"},
      {"a backup copy's write takes nothing",
       {.writesTakeNothing = true, .linksRefused = true},
       "Stream write error",
       "No space left on device"},
      {"the size of the attributes' names cannot be asked",
       {.listGrows = 1, .listSizeFails = true},
       "Cannot create file <p>",
       "Input/output error"},
      {"the file ends before its size", {.endsEarly = true}, "Stream read error", "the file ended before its size"},
      {"every temporary name is taken", {.namesTaken = true}, "Cannot create file <p>", "File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", kOriginal);
    const auto before = testing::Snapshot(dir.path());
    const Refusal refusal = RepairUnder(c.odd, dir);
    EXPECT_EQ(refusal.message, Promised(c.message, p));
    EXPECT_EQ(refusal.cause, c.cause);
    EXPECT_TRUE(testing::Snapshot(dir.path()) == before) << "a file changed, or one was left beside it";
    if (c.odd.namesTaken) {
      EXPECT_GT(odd.namesTried, 1) << "a name that exists is passed over for another";
    }
  }
}

// Another program puts something else in the file's place after the layer looked at it and before
// it opens it: a FIFO is refused as no regular file, another file as a change, and neither is
// touched.
TEST(FileLayerAnswers, AnEntryReplacedBetweenItsLookAndItsOpenIsRefused) {
  const struct {
    const char* swap;
    std::string message;
    std::string cause;
  } cases[] = {
      {"fifo", "Cannot open file <p>", "not a regular file"},
      {"file", "File <p> changed while it was being repaired", "another program changed or replaced it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.swap);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", kOriginal);
    const Refusal refusal = RepairUnder(Odd{.swap = c.swap, .listed = p}, dir);
    EXPECT_TRUE(odd.swap.empty()) << "the file was never opened";
    EXPECT_EQ(refusal.message, Promised(c.message, p));
    EXPECT_EQ(refusal.cause, c.cause);
    EXPECT_EQ(dir.List(), Names{"a.rtf"});
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(S_ISFIFO(st.st_mode), std::string(c.swap) == "fifo");
    if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(ReadBytes(p), kOriginal);
    }
  }
}

// --- A signal in the middle of a rewrite ----------------------------------------------------------

// The folder of the rewrite that the signal below interrupts, and what the handler left of it.
std::string signalledFolder;

bool TemporaryIn(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".quenlow-")) return true;
  }
  return false;
}

// A table whose first write to a new file is interrupted by SIGTERM: the handler of
// RemoveTemporaryFilesOnSignals runs, and the process then ends (exit status 0) if the rewrite's
// named temporary file is gone, else with status 1; status 2 if no named file was there to remove.
const CallTable kSignalled = [] {
  CallTable calls = SystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE) {  // the new file is named at once, and its name kept
      errno = EOPNOTSUPP;
      return -1;
    }
#endif
    return SystemCalls().open(path, flags, mode);
  };
  calls.writev = [](int fd, const struct iovec* pieces, int count) -> ssize_t {
    if (!TemporaryIn(signalledFolder)) std::exit(2);
    std::raise(SIGTERM);
    std::exit(TemporaryIn(signalledFolder) ? 1 : 0);
    return SystemCalls().writev(fd, pieces, count);
  };
  return calls;
}();

// The first process of a process namespace of its own ignores a signal whose action is the
// default, so that the handler's own ending of the process (the signal raised again) leaves it
// running: what the handler did can then be looked at in the process that took the signal.
TEST(FileLayerAnswers, ASignalDuringARewriteRemovesItsNamedTemporaryFile) {
  // valgrind takes the signal that the handler raises again for one that ends the process, and
  // ends itself when the process lives on; the other builds run the test.
  if (const char* preload = std::getenv("LD_PRELOAD");
      preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) {
    GTEST_SKIP() << "valgrind ends a process that outlives a signal that should have ended it";
  }
  TempDir dir;
  const std::string p = dir.Write("a.rtf", kOriginal);
  signalledFolder = dir.path();
  std::fflush(nullptr);
  const pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID) != 0) ::_exit(10);
    const pid_t first = ::fork();
    if (first == 0) {
      files::RemoveTemporaryFilesOnSignals();
      const ScopedCalls calls(kSignalled);
      try {
        RepairFile("a.rtf", dir.path());
      } catch (...) {
      }
      std::exit(3);  // the write was never reached
    }
    int status = 0;
    if (first < 0 || ::waitpid(first, &status, 0) != first) ::_exit(11);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  QUENLOW_REQUIRE(WEXITSTATUS(status) != 10, "needs a process namespace of its own (root)");
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the named temporary file was left; 2: none was named; 3: no write";
  EXPECT_EQ(ReadBytes(p), kOriginal);
  EXPECT_FALSE(TemporaryIn(dir.path()));
}

}  // namespace
}  // namespace quenlow
