// quenlow-cli killed with SIGKILL at random moments while it repairs a large project, or restores
// it: whatever the moment, every listed file holds its original or its whole repaired content,
// every backup holds the original, no listed file goes missing, and a normal run afterwards
// completes the repair (or the restore, after which every file is its original and no backup is
// left). It runs on the system's temporary folder and on a FAT file system, where links are refused
// and every backup is a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"
#include "support/requirements.h"
#include "support/source_files.h"
#include "support/sanitized.h"

namespace quenlow::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The generated project: how many files, of which sizes, and how many killed runs.
struct Shape {
  int files;
  std::size_t smallest;  // bytes; the files grow by "step" up to 20 steps
  std::size_t step;
  int trials;
  const char* jobs;  // quenlow-cli's --jobs
};
// Under the sanitizers each run takes several times as long, and a killed one shows them nothing: 20
// files and half the trials there.
constexpr Shape kLargeProject = kSanitized ? Shape{20, 1'500'000, 100'000, 32, "8"}
                                           : Shape{50, 1'500'000, 100'000, 64, "8"};  // 1.5 to 3.5 MB each
// 0.3 to 0.7 MB: FAT here is a user-space one, and one file at a time: that driver cross-links
// clusters of its own image (fsck.vfat shows it) when a client killed with SIGKILL had several files
// open for writing, which no client may be able to do to a file system.
constexpr Shape kFatProject = {20, 300'000, 20'000, kSanitized ? 24 : 48, "1"};

class CrashTest : public ::testing::Test {
 protected:
  // Writes the project into "root" (a folder ending in '/') and its pristine copies aside.
  void Generate(const std::string& root, const Shape& shape) {
    root_ = root;
    shape_ = shape;
    std::mt19937 rng(20240606);
    for (int i = 0; i < shape.files; ++i) {
      const std::size_t size = shape.smallest + static_cast<std::size_t>(i * 37 % 21) * shape.step;
      files_.push_back(MakeSourceFile(i, size, rng));
      WriteBytes(pristine_ / files_.back().name, files_.back().original);
    }
    fs::create_directories(projectDir());
    WriteBytes(projectPath(), ProjectListing(files_));
  }

  // Kills runs at random moments (Shape::trials of them) and checks what each leaves.
  void KillAndCheck();

  std::string projectDir() const { return root_ + "project/"; }
  std::string projectPath() const { return projectDir() + "crash.hpj"; }
  std::string backupOf(const SourceFile& file) const {
    return projectDir() + file.name.substr(0, file.name.rfind('.')) + ".rtk";
  }

  // Puts every listed file back as it was before any repair and removes backups and leftovers.
  // The files are hard links to the pristine copies where the file system allows: cheap, and since a
  // repair must never write into the file it replaces, any write in place would show as a changed
  // original in a later check. Elsewhere they are copies.
  void Restore() {
    for (const auto& entry : fs::directory_iterator(projectDir())) {
      if (entry.path().filename() != "crash.hpj") fs::remove(entry.path());
    }
    for (const SourceFile& file : files_) {
      const std::string path = projectDir() + file.name;
      if (::link((pristine_ / file.name).c_str(), path.c_str()) != 0) WriteBytes(path, file.original);
    }
  }

  struct State {
    int repaired = 0;    // listed files holding their repaired content
    int leftovers = 0;   // entries other than the project, the listed files and their backups
  };

  // Checks what a run, killed or not, must leave; "context" names the moment in failure messages.
  State Check(const std::string& context) {
    State state;
    std::vector<std::string> known{"crash.hpj"};
    for (const SourceFile& file : files_) {
      const std::string path = projectDir() + file.name;
      const std::string backup = backupOf(file);
      known.push_back(file.name);
      known.push_back(fs::path(backup).filename().string());
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ADD_FAILURE() << context << ": " << file.name << " is missing or no longer a regular file";
        continue;
      }
      const std::string content = ReadBytes(path);
      const bool isOriginal = content == file.original;
      const bool isRepaired = content == file.repaired;
      EXPECT_TRUE(isOriginal || isRepaired)
          << context << ": " << file.name << " holds " << content.size() << " bytes that are neither its original ("
          << file.original.size() << ") nor its repaired content (" << file.repaired.size() << ")";
      if (isRepaired) ++state.repaired;
      if (Exists(backup)) {
        EXPECT_TRUE(ReadBytes(backup) == file.original) << context << ": the backup of " << file.name
                                                        << " does not hold the original";
      } else {
        EXPECT_FALSE(isRepaired) << context << ": " << file.name << " was replaced without a backup";
      }
    }
    for (const auto& entry : fs::directory_iterator(projectDir())) {
      if (std::find(known.begin(), known.end(), entry.path().filename().string()) == known.end()) ++state.leftovers;
    }
    return state;
  }

  // A normal --restore must put back every original from whatever state a killed one left.
  void CompleteRestoreAndCheck(const std::string& context) {
    const CliOutcome run = RunCli({"--quiet", "--restore", projectPath()});
    ASSERT_TRUE(run.exited && run.status == 0) << context << ": the completing restore failed (status " << run.status
                                               << ", signal " << run.signal << "): " << run.err;
    EXPECT_EQ(Check(context + ", restored").repaired, 0) << context;
    for (const SourceFile& file : files_) {
      EXPECT_FALSE(Exists(backupOf(file))) << context << ": the backup of " << file.name << " is left after the restore";
    }
  }

  // A normal run must complete the repair from whatever state a killed run left.
  void CompleteAndCheck(const std::string& context) {
    const CliOutcome run = RunCli({"--quiet", "--jobs", shape_.jobs, projectPath()});
    ASSERT_TRUE(run.exited && run.status == 0) << context << ": the completing run failed (status " << run.status
                                               << ", signal " << run.signal << "): " << run.err;
    EXPECT_EQ(Check(context + ", completed").repaired, shape_.files) << context;
  }

  std::string root_;
  Shape shape_{};
  TempDir pristine_;
  std::vector<SourceFile> files_;
};

void CrashTest::KillAndCheck() {
  const int kTrials = shape_.trials;
  const int kFiles = shape_.files;
  // How long an undisturbed first repair of the project takes here: where the kills start.
  Restore();
  const auto begin = Clock::now();
  CompleteAndCheck("undisturbed run");
  const auto fullRun = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin);
  // Four kinds of trial, in turn:
  //   0: the first repair of the untouched project;
  //   1: a run over what the previous kill left (backups made, files repaired or not, perhaps a
  //      backup made by the killed run for a file it had not yet replaced), completed afterwards;
  //   2: a run over the completed project, where every file is rewritten over an existing backup;
  //   3: a --restore of the completed project, completed by a restore and then repaired again.
  // Kills fall at a random moment within the kind's "range". Runs vary in length (later runs find
  // files repaired already, the page cache warms), so a range shrinks after a run that ended before
  // its kill and grows after one that was caught running, keeping most kills inside a run.
  // A run over the completed project finds nothing to repair and writes no file's bytes:
  // far quicker than the first, so its kills start from its own undisturbed length.
  const auto again = Clock::now();
  CompleteAndCheck("undisturbed run over the repaired project");
  const auto repairedRun = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - again);
  // A restore renames each backup over its file: quicker still.
  const auto restoreStart = Clock::now();
  CompleteRestoreAndCheck("undisturbed restore");
  const auto restoreRun = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - restoreStart);
  CompleteAndCheck("undisturbed run after the restore");
  double range[4] = {static_cast<double>(fullRun.count()), static_cast<double>(fullRun.count()),
                     static_cast<double>(repairedRun.count()), static_cast<double>(restoreRun.count())};

  std::mt19937_64 rng(6);
  int killedRunning = 0;
  int partial = 0;
  int restoresKilled = 0;   // kills that landed while a --restore was going
  int partlyRestored = 0;
  int leftovers = 0;
  int trials = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    ++trials;
    const int kind = trial % 4;
    if (kind == 0) {
      ASSERT_NO_FATAL_FAILURE(Restore());
    }
    const std::string context = "trial " + std::to_string(trial) + " (kind " + std::to_string(kind) + ")";
    CliProcess run(kind == 3 ? std::vector<std::string>{"--quiet", "--restore", projectPath()}
                             : std::vector<std::string>{"--quiet", "--jobs", shape_.jobs, projectPath()});
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (static_cast<std::uint64_t>(range[kind]) + 1)));
    const CliOutcome outcome = run.Kill();
    if (!outcome.exited && outcome.signal == SIGKILL) {
      ++killedRunning;
      if (kind == 3) ++restoresKilled;
      range[kind] *= 1.1;
    } else {
      range[kind] *= 0.7;
      EXPECT_TRUE(outcome.exited && outcome.status == 0) << context << ": " << outcome.err;
    }
    const State state = Check(context + ", after the kill");
    if (kind != 2 && state.repaired > 0 && state.repaired < kFiles) ++partial;
    if (kind == 3 && state.repaired > 0 && state.repaired < kFiles) ++partlyRestored;
    leftovers += state.leftovers;
    if (kind == 1) {
      ASSERT_NO_FATAL_FAILURE(CompleteAndCheck(context));
    }
    if (kind == 3) {
      ASSERT_NO_FATAL_FAILURE(CompleteRestoreAndCheck(context));
      ASSERT_NO_FATAL_FAILURE(CompleteAndCheck(context + ", restored"));
    }
    if (HasFailure()) break;
  }

  std::printf("[ figures  ] %d trials, %d kills while the run was going, %d left a partly repaired project; "
              "undisturbed run %lld ms; %d temporary files left behind by killed runs; %d kills during a "
              "restore (undisturbed %lld ms), %d of them left it partly restored\n",
              trials, killedRunning, partial, static_cast<long long>(fullRun.count() / 1000), leftovers,
              restoresKilled, static_cast<long long>(restoreRun.count() / 1000), partlyRestored);
  RecordProperty("restores_killed", restoresKilled);
  RecordProperty("kills_mid_run", killedRunning);
  RecordProperty("partly_repaired", partial);
  // The kills must land inside runs for the checks above to mean anything. The moments adapt to the
  // run's length, but a loaded machine stretches some runs and not others: a third of the trials is
  // the least that still reaches every step of a run many times over.
  EXPECT_GE(killedRunning, trials / 3) << "too few kills landed while the run was going";
}

TEST_F(CrashTest, KilledAtRandomMomentsLosesNothing) {
  const TempDir dir;
  Generate(dir.path(), kLargeProject);
  KillAndCheck();
}

// A FAT file system in an image file, mounted for the test's lifetime (by the kernel, or through
// FUSE). FAT has no hard links: every backup is made as a copy.
class FatFolder {
 public:
  FatFolder() {
    if (::geteuid() != 0) {
      unavailable_ = "needs root to mount a file system";
      return;
    }
    const std::string image = dir_ / "fat.img";
    mount_ = dir_ / "mnt/";
    fs::create_directories(mount_);
    // The kernel's vfat through a loop device where it has one, else fusefat.
    const std::string commands = "truncate -s 256M " + image + " && mkfs.vfat " + image + " >/dev/null 2>&1 && " +
                                 "{ mount -t vfat -o loop " + image + " " + mount_ + " 2>/dev/null || fusefat -o rw+ " +
                                 image + " " + mount_ + " >/dev/null 2>&1; }";
    if (std::system(commands.c_str()) != 0) {
      unavailable_ =
          "needs mkfs.vfat (dosfstools) and either the kernel's vfat with loop devices or fusefat with /dev/fuse "
          "(bash scripts/install-deps.sh installs the tools)";
      return;
    }
    mounted_ = true;
    WriteBytes(mount_ + "probe", "x");
    if (::link((mount_ + "probe").c_str(), (mount_ + "probe2").c_str()) == 0 || errno != EPERM) {
      unavailable_ = "the mounted FAT file system made a hard link";
    }
    ::unlink((mount_ + "probe").c_str());
  }
  FatFolder(const FatFolder&) = delete;
  FatFolder& operator=(const FatFolder&) = delete;
  ~FatFolder() {
    if (mounted_ && std::system(("umount " + mount_).c_str()) != 0) ADD_FAILURE() << "cannot unmount " << mount_;
  }

  // Why there is no FAT folder here, or "".
  const std::string& unavailable() const { return unavailable_; }
  const std::string& path() const { return mount_; }

 private:
  TempDir dir_;
  std::string mount_;
  bool mounted_ = false;
  std::string unavailable_;
};

TEST_F(CrashTest, KilledAtRandomMomentsLosesNothingWhereLinksAreRefused) {
  const FatFolder fat;
  QUENLOW_REQUIRE(fat.unavailable().empty(), "no FAT file system to test on: " << fat.unavailable());
  Generate(fat.path(), kFatProject);
  KillAndCheck();
}

}  // namespace
}  // namespace quenlow::testing
