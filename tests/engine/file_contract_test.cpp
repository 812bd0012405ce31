// The guarantees of a rewrite (engine/files/rewrite.h) that hold on every system, tested the same way on
// each: on Linux and on both Windows builds, through the system's own table of calls (the watch of
// support/call_watch.h). What is one system's own (permission bits, owners, FIFOs and /proc; device
// names, share modes and attributes) is tested in file_layer_test.cpp and in windows/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/restore.h"
#include "support/by_name.h"
#include "support/call_watch.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using testing::CallWatch;
using testing::TempDir;
using Event = CallWatch::Event;
using Files = std::vector<std::pair<std::string, std::string>>;

const std::string kOriginal = "{\\rtf1 {\\*\\footnote one} text {\\*\\FOOTNOTE two}}";
const std::string kRepaired = "{\\rtf1 {\\footnote one} text {\\footnote two}}";
const std::string kNothingToRepair = "{\\rtf1 {\\footnote one} nothing to repair}";
const std::string kOlderBackup = "{\\rtf1 the file before its first repair}";

// "piece" repeated past the size up to which a repair reads a file whole: such files are read in
// pieces, and their new content streamed.
std::string Large(const std::string& piece) {
  std::string large;
  while (large.size() <= (std::size_t{8} << 20) + 100'000) large += piece;
  return large;
}

enum class Content { kSmall, kClean, kLarge, kLargeClean };

const std::string& Original(Content content) {
  static const std::string large = Large(kOriginal);
  static const std::string largeClean = Large(kNothingToRepair);
  switch (content) {
    case Content::kSmall: return kOriginal;
    case Content::kClean: return kNothingToRepair;
    case Content::kLarge: return large;
    case Content::kLargeClean: return largeClean;
  }
  return kOriginal;
}

const std::string& Repaired(Content content) {
  static const std::string large = [] {
    std::string repaired;
    for (std::size_t i = 0; i < Original(Content::kLarge).size() / kOriginal.size(); ++i) repaired += kRepaired;
    return repaired;
  }();
  if (content == Content::kSmall) return kRepaired;
  if (content == Content::kLarge) return large;
  return Original(content);
}

struct Case {
  const char* name;
  const char* file;  // in the project folder; its backup is "a.rtk"
  bool backupExists;
  Content content;
  BackupOutcome outcome;  // of an undisturbed repair
};

const Case kCases[] = {
    {"first repair", "a.rtf", false, Content::kSmall, BackupOutcome::Made},
    {"later repair", "a.rtf", true, Content::kSmall, BackupOutcome::Kept},
    {"a .rtk in place", "a.rtk", false, Content::kSmall, BackupOutcome::InPlace},
    {"nothing to repair", "a.rtf", true, Content::kClean, BackupOutcome::Kept},
    {"first repair in pieces", "a.rtf", false, Content::kLarge, BackupOutcome::Made},
    {"later repair in pieces", "a.rtf", true, Content::kLarge, BackupOutcome::Kept},
    {"nothing to repair in pieces", "a.rtf", true, Content::kLargeClean, BackupOutcome::Kept},
};

void Prepare(const TempDir& dir, const Case& c) {
  dir.Write(c.file, Original(c.content));
  if (c.backupExists) dir.Write("a.rtk", kOlderBackup);
}

bool IsTemporary(const std::string& name) { return name.find(".quenlow-") != std::string::npos; }

// The names in "dir" and the files in it, without the temporary ones when "removalFailed" (the call
// that failed was a removal, and the file it would have removed is left by necessity).
std::vector<std::string> NamesIn(const TempDir& dir, bool removalFailed) {
  std::vector<std::string> names = dir.List();
  if (removalFailed) std::erase_if(names, IsTemporary);
  return names;
}

Files FilesIn(const TempDir& dir, bool removalFailed) {
  Files files = testing::Snapshot(dir.path());
  if (removalFailed) std::erase_if(files, [](const auto& file) { return IsTemporary(file.first); });
  return files;
}

// True when the n-th call (from 1) of "trace" lies inside a run of one pair of calls repeated, as
// when a large file is read and written in pieces: failing it tests nothing its neighbours do not.
bool InsideRepetition(const std::vector<std::string>& trace, int n) {
  const auto i = static_cast<std::size_t>(n - 1);
  return n > 0 && i >= 4 && i + 4 < trace.size() && trace[i - 2] == trace[i] && trace[i + 2] == trace[i] &&
         trace[i - 4] == trace[i] && trace[i + 4] == trace[i] && trace[i - 1] == trace[i + 1];
}

// Each call of the system that a repair makes fails in turn: the repair either fails, leaving every
// file as it was and nothing beside them, or goes through whole (a refused look at the backup's name
// costs only the backup).
TEST(FileContract, EveryFailedCallLeavesTheFilesAsTheyWere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace;  // of the undisturbed repair (n = 0)
    int refused = 0;
    for (int n = 0;; ++n) {
      if (InsideRepetition(trace, n)) continue;
      SCOPED_TRACE("call " + std::to_string(n));
      TempDir dir;
      Prepare(dir, c);
      const Files before = testing::Snapshot(dir.path());
      const std::vector<std::string> namesBefore = dir.List();
      std::string message;
      RepairResult result;
      std::string failed;
      {
        CallWatch watch;
        watch.FailCall(n);
        try {
          result = RepairFile(c.file, dir.path());
        } catch (const Error& e) {
          message = e.what();
        }
        failed = watch.failed();
        if (n == 0) trace = watch.trace();
      }
      const bool removalFailed = failed == "unlink" || failed == "DeleteFileW";
      if (!message.empty()) {
        ASSERT_FALSE(failed.empty()) << "failed without a fault: " << message;
        SCOPED_TRACE(failed + " failed: " + message);
        ++refused;
        EXPECT_TRUE(FilesIn(dir, removalFailed) == before) << "a file changed";
        EXPECT_EQ(NamesIn(dir, removalFailed), namesBefore) << "a temporary file or a backup was left";
        continue;
      }
      SCOPED_TRACE(failed.empty() ? "undisturbed" : failed + " failed and was survived");
      EXPECT_TRUE(testing::ReadBytes(dir / c.file) == Repaired(c.content)) << "the repair is not whole";
      if (failed.empty()) {
        EXPECT_EQ(result.backup, c.outcome);
      } else {
        EXPECT_TRUE(result.backup == c.outcome || result.backup == BackupOutcome::NotMade)
            << static_cast<int>(result.backup);
      }
      if (result.backup == BackupOutcome::Made) {
        EXPECT_TRUE(testing::ReadBytes(dir / "a.rtk") == Original(c.content));
      } else if (result.backup == BackupOutcome::Kept) {
        EXPECT_EQ(testing::ReadBytes(dir / "a.rtk"), kOlderBackup);
      }
      const std::vector<std::string> names = dir.List();
      EXPECT_TRUE(std::none_of(names.begin(), names.end(), IsTemporary)) << "a temporary file was left";
      if (n > 0 && failed.empty()) break;  // fewer than n calls: every call has failed once
    }
    EXPECT_GT(refused, 3);
  }
}

// Where no new backup holds the old content (the backup exists, the file is its own, or the backup's
// name is taken), the new file replaces the only copy: it is flushed to disk before it takes the old
// one's name. A new backup spares the flush.
TEST(FileContract, TheOnlyCopyIsOnDiskBeforeItIsReplaced) {
  const struct {
    const char* name;
    const char* file;
    Content content;
    bool backupExists;
    bool backupIsFolder;
    BackupOutcome outcome;
  } cases[] = {
      {"a new backup", "a.rtf", Content::kSmall, false, false, BackupOutcome::Made},
      {"the backup exists", "a.rtf", Content::kSmall, true, false, BackupOutcome::Kept},
      {"the file is its own backup", "a.rtk", Content::kSmall, false, false, BackupOutcome::InPlace},
      {"a folder bears the backup's name", "a.rtf", Content::kSmall, false, true, BackupOutcome::NameTaken},
      {"in pieces, a new backup", "a.rtf", Content::kLarge, false, false, BackupOutcome::Made},
      {"in pieces, the backup exists", "a.rtf", Content::kLarge, true, false, BackupOutcome::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.file, Original(c.content));
    if (c.backupExists) dir.Write("a.rtk", kOlderBackup);
    if (c.backupIsFolder) std::filesystem::create_directory(dir / "a.rtk");
    CallWatch watch;
    watch.FailCall(0);
    const RepairResult result = RepairFile(c.file, dir.path());
    EXPECT_EQ(result.backup, c.outcome);
    EXPECT_TRUE(testing::ReadBytes(dir / c.file) == Repaired(c.content));
    EXPECT_EQ(watch.Count(Event::kReplace), 1);
    if (c.outcome == BackupOutcome::Made) {
      EXPECT_EQ(watch.Count(Event::kFlushNew), 0) << "the new backup holds the old content: no flush is needed";
    } else {
      EXPECT_TRUE(watch.Before(Event::kFlushNew, Event::kReplace)) << "the only copy was replaced before it was on disk";
    }
  }
}

// A file with nothing to repair whose backup exists, or that is its own backup, is opened once: read
// (whole or in pieces) and given its new time through the one open, with nothing written, made or
// flushed, and its bytes as they were.
TEST(FileContract, AFileWithNothingToRepairIsOpenedOnceAndKeepsItsBytes) {
  const struct {
    const char* name;
    const char* file;
    Content content;
    BackupOutcome outcome;
  } cases[] = {
      {"its backup exists", "a.rtf", Content::kClean, BackupOutcome::Kept},
      {"it is its own backup", "a.rtk", Content::kClean, BackupOutcome::InPlace},
      {"read in pieces", "a.rtf", Content::kLargeClean, BackupOutcome::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write(c.file, Original(c.content));
    if (c.outcome == BackupOutcome::Kept) dir.Write("a.rtk", kOlderBackup);
    const std::vector<std::string> names = dir.List();
    CallWatch watch;
    watch.FailCall(0);
    const RepairResult result = RepairFile(c.file, dir.path());
    EXPECT_EQ(result.counts.occurrences, 0);
    EXPECT_EQ(result.backup, c.outcome);
    EXPECT_EQ(watch.Count(Event::kOpenExisting), 1);
    EXPECT_EQ(watch.Count(Event::kReplace), 0);
    EXPECT_EQ(watch.Count(Event::kFlushNew), 0);
    EXPECT_TRUE(testing::ReadBytes(dir / c.file) == Original(c.content));
    EXPECT_EQ(dir.List(), names);
  }
}

// Each call of the system that a restore makes, the plan's lookups included, fails in turn: the
// restore either fails or puts nothing back, leaving the file and its backup as they were, or puts
// the backup back whole (the file then holds the original, and the backup's name is gone).
TEST(FileContract, EveryFailedCallOfARestoreLeavesTheFileOrItsBackup) {
  const struct {
    const char* name;
    Content content;
  } cases[] = {
      {"a repaired file", Content::kSmall},
      {"a repaired file read in pieces", Content::kLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int refused = 0;
    for (int n = 0;; ++n) {
      SCOPED_TRACE("call " + std::to_string(n));
      TempDir dir;
      dir.Write("a.rtf", Repaired(c.content));
      dir.Write("a.rtk", Original(c.content));
      const Files before = testing::Snapshot(dir.path());
      std::string message;
      RestoreResult result;
      std::string failed;
      {
        CallWatch watch;
        watch.FailCall(n);
        try {
          RepairPlan plan;
          plan.Add({"a.rtf"}, dir.path());
          result = RestoreFile(plan, 0);
          files::FlushFolder(dir.path());
        } catch (const Error& e) {
          message = e.what();
        }
        failed = watch.failed();
        // The rename is the system's, watched as every other call is.
        if (n == 0) {
          EXPECT_EQ(watch.Count(Event::kReplace), 1);
        }
      }
      if (!message.empty() || !result.restored) {
        ASSERT_FALSE(failed.empty()) << "not restored without a fault: " << message;
        SCOPED_TRACE(failed + " failed: " + message);
        ++refused;
        EXPECT_TRUE(testing::Snapshot(dir.path()) == before) << "the file or its backup changed";
        continue;
      }
      SCOPED_TRACE(failed.empty() ? "undisturbed" : failed + " failed and was survived");
      EXPECT_TRUE(testing::ReadBytes(dir / "a.rtf") == Original(c.content)) << "the restore is not whole";
      EXPECT_EQ(dir.List(), std::vector<std::string>{"a.rtf"});
      if (n > 0 && failed.empty()) break;  // fewer than n calls: every call has failed once
    }
    EXPECT_GT(refused, 3);
  }
}

}  // namespace
}  // namespace quenlow
