#include "engine/repair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "engine/error.h"
#include "support/lock_holder.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using namespace std::string_literals;
using quenlow::testing::Exists;
using quenlow::testing::LockHolder;
using quenlow::testing::MakeSocket;
using quenlow::testing::ReadBytes;
using quenlow::testing::Snapshot;
using quenlow::testing::TempDir;
using Names = std::vector<std::string>;

struct stat Stat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The message RepairFile fails with, or "" when it succeeds.
std::string FailureOf(const std::string& listedName, const std::string& projectDir) {
  try {
    RepairFile(listedName, projectDir);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Runs RepairFile in a child process, after "prepare" has run there, and returns its failure message
// ("" on success). Used for what must not touch this process: privileges, resource limits.
std::string FailureInChild(const std::function<void()>& prepare, const std::string& listedName,
                           const std::string& projectDir) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    prepare();
    const std::string message = FailureOf(listedName, projectDir);
    (void)!::write(pipeFds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child ended with status " << status;
  return message;
}

// Gives up root in a child, so that permissions apply to it.
void DropPrivileges() {
  if (::geteuid() == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
  }
}

class RepairFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(RepairFileTest, FirstRunMakesTheBackupAndLaterRunsKeepIt) {
  const std::string original = "{\\rtf1{\\*\\footnote x}{\\*\\FootNote y}}";
  const std::string p = dir.Write("a.rtf", original);
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  const ino_t inode = Stat(p).st_ino;

  const InspectResult inspected = InspectFile("a.rtf", dir.path());
  EXPECT_EQ(inspected.path, p);
  EXPECT_EQ(inspected.occurrences, 2);
  EXPECT_EQ(ReadBytes(p), original);

  const RepairResult first = RepairFile("a.rtf", dir.path());
  EXPECT_EQ(first.path, p);
  EXPECT_EQ(first.backupPath, dir / "a.rtk");
  EXPECT_EQ(first.replaced, 2);
  EXPECT_EQ(first.backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(p), "{\\rtf1{\\footnote x}{\\footnote y}}");
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), original);
  EXPECT_EQ(Stat(dir / "a.rtk").st_ino, inode) << "the backup is the very file that stood at P";
  EXPECT_EQ(Stat(p).st_mode & 07777, 0640u);
  EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));

  quenlow::testing::WriteBytes(p, "\\*\\footnote again");
  const RepairResult second = RepairFile("a.rtf", dir.path());
  EXPECT_EQ(second.replaced, 1);
  EXPECT_EQ(second.backup, BackupOutcome::Kept);
  EXPECT_EQ(ReadBytes(p), "\\footnote again");
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), original);
  EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));
}

TEST_F(RepairFileTest, ContentAfterFirstAndSecondRun) {
  struct {
    const char* name;
    std::string content;
    std::string afterFirst;
    std::string afterSecond;
  } const cases[] = {
      {"two groups", "{\\*\\footnote x}{\\*\\FootNote y}", "{\\footnote x}{\\footnote y}", "{\\footnote x}{\\footnote y}"},
      {"double mark", "\\*\\*\\footnote", "\\*\\footnote", "\\footnote"},
      {"no occurrence", "{\\rtf1 plain {\\footnote x}}", "{\\rtf1 plain {\\footnote x}}", "{\\rtf1 plain {\\footnote x}}"},
      {"empty", "", "", ""},
      {"blank or line end between", "\\* \\footnote\\*\r\n\\footnote", "\\* \\footnote\\*\r\n\\footnote",
       "\\* \\footnote\\*\r\n\\footnote"},
      {"NUL bytes and high bytes", "\0\xFF\\*\\footnote\0\r\n\\*\\FOOTNOTE\xE4"s, "\0\xFF\\footnote\0\r\n\\footnote\xE4"s,
       "\0\xFF\\footnote\0\r\n\\footnote\xE4"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    const std::string p = project.Write("t.rtf", c.content);
    EXPECT_EQ(RepairFile("t.rtf", project.path()).backup, BackupOutcome::Made);
    EXPECT_EQ(ReadBytes(p), c.afterFirst);
    EXPECT_EQ(ReadBytes(project / "t.rtk"), c.content);
    EXPECT_EQ(RepairFile("t.rtf", project.path()).backup, BackupOutcome::Kept);
    EXPECT_EQ(ReadBytes(p), c.afterSecond);
    EXPECT_EQ(ReadBytes(project / "t.rtk"), c.content);
    EXPECT_EQ(project.List(), (Names{"t.rtf", "t.rtk"}));
  }
}

TEST_F(RepairFileTest, ResolvesListedNames) {
  struct {
    const char* listed;
    const char* file;    // the file that exists, relative to the project folder
    const char* path;    // P, relative to the project folder
    const char* backup;  // B, relative to the project folder
    BackupOutcome outcome;
  } const cases[] = {
      {"a.rtf", "a.rtf", "a.rtf", "a.rtk", BackupOutcome::Made},
      {"..\\a.rtf", "a.rtf", "a.rtf", "a.rtk", BackupOutcome::Made},
      {"sub\\c.rtf", "sub/c.rtf", "sub/c.rtf", "sub/c.rtk", BackupOutcome::Made},
      {".\\c.rtf", "c.rtf", "./c.rtf", "./c.rtk", BackupOutcome::Made},
      {"sub/c.rtf", "sub/c.rtf", "sub/c.rtf", "sub/c.rtk", BackupOutcome::Made},
      {"SUB\\C.RTF", "sub/c.rtf", "sub/c.rtf", "sub/c.rtk", BackupOutcome::Made},
      {"Help.RTF", "HELP.rtf", "HELP.rtf", "HELP.rtk", BackupOutcome::Made},
      {"a.rtf  ; main topics", "a.rtf", "a.rtf", "a.rtk", BackupOutcome::Made},
      {"\tsub\\C.rtf ;x", "Sub/c.rtf", "Sub/c.rtf", "Sub/c.rtk", BackupOutcome::Made},
      {"Readme", "Readme", "Readme", "Readme.rtk", BackupOutcome::Made},
      {"b.rtk", "b.rtk", "b.rtk", "b.rtk", BackupOutcome::InPlace},
      {"x.RTK", "x.RTK", "x.RTK", "x.RTK", BackupOutcome::InPlace},
  };
  // Relative names resolve against the project folder, wherever the process is.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir("/"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    TempDir project;
    const std::string content = "{\\*\\footnote x}";
    project.Write(c.file, content);
    const RepairResult result = RepairFile(c.listed, project.path());
    EXPECT_EQ(result.path, project / c.path);
    EXPECT_EQ(result.backupPath, project / c.backup);
    EXPECT_EQ(result.backup, c.outcome);
    EXPECT_EQ(ReadBytes(project / c.path), "{\\footnote x}");
    if (c.outcome == BackupOutcome::Made) {
      EXPECT_EQ(ReadBytes(project / c.backup), content);
    }
    const auto files = Snapshot(project.path());
    EXPECT_EQ(files.size(), c.outcome == BackupOutcome::Made ? 2u : 1u);
  }
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(RepairFileTest, ExistingBackupIsNeverReplaced) {
  const std::string p = dir.Write("a.rtf", "\\*\\footnote");
  dir.Write("a.rtk", "the user's own file");
  const RepairResult result = RepairFile("a.rtf", dir.path());
  EXPECT_EQ(result.backup, BackupOutcome::Kept);
  EXPECT_EQ(ReadBytes(p), "\\footnote");
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), "the user's own file");
}

TEST_F(RepairFileTest, FailuresChangeNothing) {
  dir.Write("folder.rtf/inner.rtf", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo.rtf").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "device.rtf").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere.rtf").c_str(), (dir / "dangling.rtf").c_str()), 0);
  dir.Write("Dup.rtf", "\\*\\footnote");
  dir.Write("dup.RTF", "\\*\\footnote");
  const std::string locked = dir.Write("locked.rtf", "\\*\\footnote");
  MakeSocket(dir / "socket.rtf");
  // A sparse file of 2 GiB: one byte more than the 32-bit positions can address.
  const int big = ::open((dir / "big.rtf").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(::ftruncate(big, off_t{1} << 31), 0);
  ::close(big);

  const LockHolder holder(locked);
  const auto before = dir.List();
  const std::string d = dir.path();
  struct {
    const char* listed;
    std::string message;
  } const cases[] = {
      {"missing.rtf", "Cannot open file " + d + "missing.rtf"},
      {"gone.rtf  ; comment", "Cannot open file " + d + "gone.rtf"},
      {"sub\\missing.rtf", "Cannot open file " + d + "sub/missing.rtf"},
      {"folder.rtf", "Cannot open file " + d + "folder.rtf"},
      {"fifo.rtf", "Cannot open file " + d + "fifo.rtf"},
      {"device.rtf", "Cannot open file " + d + "device.rtf"},
      {"socket.rtf", "Cannot open file " + d + "socket.rtf"},
      {"dangling.rtf", "Cannot open file " + d + "dangling.rtf"},
      {"DUP.rtf", "Cannot open file " + d + "DUP.rtf"},
      {"locked.rtf", "Cannot open file " + d + "locked.rtf"},
      {"E:\\x.rtf", "Cannot open file E:\\x.rtf"},
      {"E:x.rtf", "Cannot open file E:x.rtf"},
      {"big.rtf", "Out of memory while expanding memory stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    EXPECT_EQ(FailureOf(c.listed, d), c.message);
    EXPECT_EQ(dir.List(), before);
  }
  EXPECT_EQ(ReadBytes(locked), "\\*\\footnote");
  EXPECT_EQ(ReadBytes(dir / "Dup.rtf"), "\\*\\footnote");
}

TEST_F(RepairFileTest, WriteRefusedPartWayLosesNothing) {
  // A content far larger than the file-size limit of the child: the write stops part-way (EFBIG).
  std::string original;
  while (original.size() < 256 * 1024) original += "{\\up #}{\\*\\footnote \\pard topic}\r\n\\par text ";
  auto limitFileSize = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  const std::string p = dir.Write("a.rtf", original);

  // First repair: the backup made before the write goes again, and no temporary file is left.
  EXPECT_EQ(FailureInChild(limitFileSize, "a.rtf", dir.path()), "Stream write error");
  EXPECT_EQ(ReadBytes(p), original);
  EXPECT_EQ(dir.List(), (Names{"a.rtf"}));

  // A later repair, where P holds the only copy of its content.
  dir.Write("a.rtk", "older backup");
  EXPECT_EQ(FailureInChild(limitFileSize, "a.rtf", dir.path()), "Stream write error");
  EXPECT_EQ(ReadBytes(p), original);
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), "older backup");
  EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));

  // Without the limit the same repair goes through.
  EXPECT_EQ(FailureOf("a.rtf", dir.path()), "");
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), "older backup");
  EXPECT_EQ(ReadBytes(p).find("\\*\\footnote"), std::string::npos);
}

TEST_F(RepairFileTest, RefusedPermissionsChangeNothing) {
  const std::string d = dir.path();
  struct {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    std::string message;
  } const cases[] = {
      {"write-protected folder", 0555, 0666, "Cannot create file " + d + "ro/a.rtf"},
      {"write-protected file", 0777, 0444, "Cannot create file " + d + "ro/a.rtf"},
      {"unreadable file", 0777, 0222, "Cannot open file " + d + "ro/a.rtf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = dir.Write("ro/a.rtf", "\\*\\footnote");
    ASSERT_EQ(::chmod(p.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod((dir / "ro").c_str(), c.folderMode), 0);
    EXPECT_EQ(FailureInChild(DropPrivileges, "ro\\a.rtf", d), c.message);
    ASSERT_EQ(::chmod((dir / "ro").c_str(), 0777), 0);
    EXPECT_EQ(dir.List("ro"), Names{"a.rtf"});
    EXPECT_EQ(ReadBytes(p), "\\*\\footnote");
    ASSERT_EQ(::unlink(p.c_str()), 0);
  }
}

TEST_F(RepairFileTest, KeepsOwnerWhenRunAsRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  const std::string p = dir.Write("a.rtf", "\\*\\footnote");
  ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(p.c_str(), 0604), 0);
  RepairFile("a.rtf", dir.path());
  const struct stat st = Stat(p);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadBytes(p), "\\footnote");
}

}  // namespace
}  // namespace quenlow
