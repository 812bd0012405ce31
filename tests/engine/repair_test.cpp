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
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/text/marks.h"
#include "support/by_name.h"
#include "support/lock_holder.h"
#include "support/requirements.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

using namespace std::string_literals;
using quenlow::testing::Exists;
using quenlow::testing::LockHolder;
using quenlow::testing::LockKind;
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

// The message RepairFile fails with, or "" when it succeeds; its cause in "cause", when given.
std::string FailureOf(const std::string& listedName, const std::string& projectDir, std::string* cause = nullptr) {
  try {
    RepairFile(listedName, projectDir);
  } catch (const Error& e) {
    if (cause != nullptr) *cause = e.cause();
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
  EXPECT_EQ(inspected.counts.occurrences, 2);
  EXPECT_EQ(ReadBytes(p), original);

  const RepairResult first = RepairFile("a.rtf", dir.path());
  EXPECT_EQ(first.path, p);
  EXPECT_EQ(first.backupPath, dir / "a.rtk");
  EXPECT_EQ(first.counts.occurrences, 2);
  EXPECT_EQ(first.backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(p), "{\\rtf1{\\footnote x}{\\footnote y}}");
  EXPECT_EQ(ReadBytes(dir / "a.rtk"), original);
  EXPECT_EQ(Stat(dir / "a.rtk").st_ino, inode) << "the backup is the very file that stood at P";
  EXPECT_EQ(Stat(p).st_mode & 07777, 0640u);
  EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk"}));

  quenlow::testing::WriteBytes(p, "\\*\\footnote again");
  const RepairResult second = RepairFile("a.rtf", dir.path());
  EXPECT_EQ(second.counts.occurrences, 1);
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
      {"two groups", "{\\*\\footnote x}{\\*\\FootNote y}", "{\\footnote x}{\\footnote y}",
       "{\\footnote x}{\\footnote y}"},
      {"double mark", "\\*\\*\\footnote", "\\*\\footnote", "\\footnote"},
      {"no occurrence", "{\\rtf1 plain {\\footnote x}}", "{\\rtf1 plain {\\footnote x}}",
       "{\\rtf1 plain {\\footnote x}}"},
      {"empty", "", "", ""},
      {"blank or line end between", "\\* \\footnote\\*\r\n\\footnote", "\\* \\footnote\\*\r\n\\footnote",
       "\\* \\footnote\\*\r\n\\footnote"},
      {"NUL bytes and high bytes", "\0\xFF\\*\\footnote\0\r\n\\*\\FOOTNOTE\xE4"s,
       "\0\xFF\\footnote\0\r\n\\footnote\xE4"s, "\0\xFF\\footnote\0\r\n\\footnote\xE4"s},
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

// The new file is allocated before it is written, as large as the old one where its length is not
// known yet: a repair that makes a file much shorter, read in one piece or in many, leaves no block
// allocated past its end (at most the file system's own, for its extents).
TEST_F(RepairFileTest, LeavesNoBlockAllocatedPastTheEnd) {
  const struct {
    const char* name;
    std::size_t occurrences;
  } cases[] = {{"one piece", 20'000}, {"many pieces", 300'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string content;
    for (std::size_t i = 0; i < c.occurrences; ++i) content += "\\*\\footnote";
    TempDir project;
    const std::string p = project.Write("dense.rtf", content);
    EXPECT_EQ(RepairFile("dense.rtf", project.path()).counts.occurrences, static_cast<int32_t>(c.occurrences));
    const struct stat st = Stat(p);
    ASSERT_EQ(static_cast<std::size_t>(st.st_size), content.size() - 2 * c.occurrences);
    const auto block = static_cast<std::uint64_t>(st.st_blksize);
    const std::uint64_t whole = (static_cast<std::uint64_t>(st.st_size) + block - 1) / block * block;
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, whole + block)
        << "of " << content.size() << " bytes read";
  }
}

// Files of tokens that make occurrences, marks across line breaks and occurrences just after them,
// from sparse to far denser than the repair writes as pieces: the new content, the count and the
// marks left are those of the plain model.
TEST_F(RepairFileTest, NewContentAndMarksAgreeWithThePlainModel) {
  const char* const tokens[] = {"\\*", "\\footnote", "\\FootNote", "\\*\\footnote", "\\*\\fOOTNOTE",
                                "\r",   "\n",         "\r\n",       "{",                "}",
                                "text ", "\\",        "*"};
  std::mt19937 random(7);
  for (int c = 0; c < 200; ++c) {
    // Filler between tokens from none (dense) to runs far longer than the pieces' bound.
    const std::size_t filler = c % 4 == 0 ? 0 : std::size_t{1} << (c % 12);
    std::string text;
    const int count = 1 + static_cast<int>(random() % (filler == 0 ? 1500 : 400));
    for (int i = 0; i < count; ++i) {
      text += tokens[random() % std::size(tokens)];
      text.append(random() % 2 == 0 ? filler : 0, 'o');
    }
    SCOPED_TRACE("case " + std::to_string(c) + ", " + std::to_string(text.size()) + " bytes");
    const auto [expected, occurrences] = quenlow::testing::ModelRepair(text);
    TempDir project;
    const std::string p = project.Write("t.rtf", text);
    const RepairResult result = RepairFile("t.rtf", project.path());
    ASSERT_EQ(ReadBytes(p), expected);
    EXPECT_EQ(result.counts.occurrences, occurrences);
    EXPECT_EQ(result.counts.marks, CountLineBrokenMarks(expected));
    EXPECT_EQ(ReadBytes(project / "t.rtk"), text);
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

// A listed file that is a symbolic link: its backup is the file the link leads to, a regular file
// that keeps the original when that file is repaired under its own name later, and the link gives way
// to a regular file with the repaired content.
TEST_F(RepairFileTest, TheBackupOfALinkIsTheFileItLeadsTo) {
  const std::string original = "{\\*\\footnote x}";
  const std::string repaired = "{\\footnote x}";
  const std::string t = dir.Write("other/t.rtf", original);
  ASSERT_EQ(::symlink("other/t.rtf", (dir / "link.rtf").c_str()), 0);
  const ino_t inode = Stat(t).st_ino;

  const RepairResult viaLink = RepairFile("link.rtf", dir.path());
  EXPECT_EQ(viaLink.backup, BackupOutcome::Made);
  EXPECT_TRUE(S_ISREG(Stat(dir / "link.rtk").st_mode));
  EXPECT_EQ(Stat(dir / "link.rtk").st_ino, inode) << "the backup is the very file that was read";
  EXPECT_TRUE(S_ISREG(Stat(dir / "link.rtf").st_mode));
  EXPECT_EQ(ReadBytes(dir / "link.rtf"), repaired);
  EXPECT_EQ(ReadBytes(t), original) << "the file the link led to is left untouched";

  const RepairResult direct = RepairFile("t.rtf", dir / "other/");
  EXPECT_EQ(direct.backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(t), repaired);
  EXPECT_EQ(ReadBytes(dir / "other/t.rtk"), original);
  EXPECT_EQ(ReadBytes(dir / "link.rtk"), original);
  EXPECT_EQ(dir.List(), (Names{"link.rtf", "link.rtk", "other"}));
  EXPECT_EQ(dir.List("other"), (Names{"t.rtf", "t.rtk"}));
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
  const std::string none = "No such file or directory";
  const std::string other = "not a regular file";
  struct {
    const char* listed;
    std::string message;
    std::string cause;
  } const cases[] = {
      {"missing.rtf", "Cannot open file " + d + "missing.rtf", none},
      {"gone.rtf  ; comment", "Cannot open file " + d + "gone.rtf", none},
      {"sub\\missing.rtf", "Cannot open file " + d + "sub/missing.rtf", none},
      {"folder.rtf", "Cannot open file " + d + "folder.rtf", other},
      {"fifo.rtf", "Cannot open file " + d + "fifo.rtf", other},
      {"device.rtf", "Cannot open file " + d + "device.rtf", other},
      {"socket.rtf", "Cannot open file " + d + "socket.rtf", other},
      {"dangling.rtf", "Cannot open file " + d + "dangling.rtf", none},
      {"DUP.rtf", "Cannot open file " + d + "DUP.rtf", none},
      {"locked.rtf", "Cannot open file " + d + "locked.rtf", "locked by another program"},
      {"E:\\x.rtf", "Cannot open file E:\\x.rtf", "a drive letter or network share cannot be opened here"},
      {"E:x.rtf", "Cannot open file E:x.rtf", "a drive letter or network share cannot be opened here"},
      {"big.rtf", "Out of memory while expanding memory stream", "files of 2 GiB or more are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    std::string cause;
    EXPECT_EQ(FailureOf(c.listed, d, &cause), c.message);
    EXPECT_EQ(cause, c.cause);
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
  QUENLOW_REQUIRE(::geteuid() == 0, "needs root to give the file another owner");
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

TEST_F(RepairFileTest, ALockOfAnyKindHeldByAnotherProgramRefusesTheFile) {
  const std::string p = dir.Write("a.rtf", "\\*\\footnote");
  const struct {
    const char* name;
    LockKind kind;
  } cases[] = {{"flock", LockKind::Flock}, {"lockf (a record write lock)", LockKind::RecordWrite},
               {"a record read lock", LockKind::RecordRead}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LockHolder holder(p, c.kind);
    std::string cause;
    EXPECT_EQ(FailureOf("a.rtf", dir.path(), &cause), "Cannot open file " + p);
    EXPECT_EQ(cause, "locked by another program");
    EXPECT_EQ(ReadBytes(p), "\\*\\footnote");
    EXPECT_EQ(dir.List(), Names{"a.rtf"});
  }
  EXPECT_EQ(FailureOf("a.rtf", dir.path()), "") << "once the locks are gone";
}

// Where no backup of the original can exist, the file is repaired all the same, the entry named like
// the backup is left alone, and both InspectFile (before) and RepairFile say why.
TEST_F(RepairFileTest, ReportsWhyNoBackupExists) {
  const std::string longName(253, 'x');  // its backup name, 257 bytes, is too long for a file name
  struct {
    const char* name;
    std::string listed;
    std::function<void(const TempDir&)> setup;  // makes the entry at B
    BackupOutcome outcome;
    std::string cause;
  } const cases[] = {
      {"a folder", "a.rtf", [](const TempDir& d) { d.Write("a.rtk/inner", "x"); }, BackupOutcome::NameTaken,
       "a folder"},
      {"a dangling link", "a.rtf", [](const TempDir& d) { ASSERT_EQ(::symlink("nowhere", (d / "a.rtk").c_str()), 0); },
       BackupOutcome::NameTaken, "a dangling link"},
      {"a link to a file", "a.rtf",
       [](const TempDir& d) {
         d.Write("elsewhere", "x");
         ASSERT_EQ(::symlink("elsewhere", (d / "a.rtk").c_str()), 0);
       },
       BackupOutcome::NameTaken, "a symbolic link"},
      {"a FIFO", "a.rtf", [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "a.rtk").c_str(), 0644), 0); },
       BackupOutcome::NameTaken, "a FIFO"},
      {"a socket", "a.rtf", [](const TempDir& d) { MakeSocket(d / "a.rtk"); }, BackupOutcome::NameTaken, "a socket"},
      {"too long a name", longName, [](const TempDir&) {}, BackupOutcome::NameTooLong, "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    const std::string p = project.Write(c.listed, "{\\*\\footnote x}");
    ASSERT_NO_FATAL_FAILURE(c.setup(project));
    const auto entries = project.List();

    const InspectResult inspected = InspectFile(c.listed, project.path());
    EXPECT_EQ(inspected.backup, c.outcome);
    EXPECT_EQ(inspected.backupCause, c.cause);
    const RepairResult repaired = RepairFile(c.listed, project.path());
    EXPECT_EQ(repaired.backup, c.outcome);
    EXPECT_EQ(repaired.backupCause, c.cause);
    EXPECT_FALSE(HasBackup(repaired.backup));
    EXPECT_EQ(ReadBytes(p), "{\\footnote x}");
    EXPECT_EQ(project.List(), entries);
  }
}

TEST_F(RepairFileTest, TwoListedFilesWithOneBackupName) {
  const std::string first = dir.Write("ch1.rtf", "{\\*\\footnote rtf}");
  const std::string second = dir.Write("ch1.txt", "{\\*\\footnote txt}");
  const std::string backup = dir / "ch1.rtk";
  // The first file comes again, as written and under another spelling of its name.
  const Names listed = {"ch1.rtf", "ch1.txt", "ch1.rtf", ".\\CH1.RTF"};
  struct Expected {
    BackupOutcome outcome;
    std::string cause;
  };
  // The run reports, in list order: before any repair (predicted, the same), the first run, a later run.
  const std::vector<Expected> firstRun = {{BackupOutcome::Made, ""}, {BackupOutcome::SharedName, first},
                                          {BackupOutcome::MadeEarlier, ""}, {BackupOutcome::MadeEarlier, ""}};
  const std::vector<Expected> laterRun = {{BackupOutcome::Kept, ""}, {BackupOutcome::SharedName, first},
                                          {BackupOutcome::Kept, ""}, {BackupOutcome::Kept, ""}};
  {
    RepairPlan plan;
    plan.Add(listed, dir.path());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE("predicted for " + listed[i]);
      const InspectResult r = InspectFile(plan, i);
      EXPECT_EQ(r.backup, firstRun[i].outcome);
      EXPECT_EQ(r.backupCause, firstRun[i].cause);
    }
  }
  EXPECT_FALSE(Exists(backup));
  for (const auto* expected : {&firstRun, &laterRun}) {
    RepairPlan plan;
    plan.Add(listed, dir.path());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE((expected == &firstRun ? "first run, " : "later run, ") + listed[i]);
      const RepairResult r = RepairFile(plan, i);
      EXPECT_EQ(r.backup, (*expected)[i].outcome);
      EXPECT_EQ(r.backupCause, (*expected)[i].cause);
    }
    EXPECT_EQ(ReadBytes(backup), "{\\*\\footnote rtf}") << "the backup is the first file's";
    EXPECT_EQ(ReadBytes(second), "{\\footnote txt}");
  }
}

// Projects made on Windows list names in Windows-1252; copied to Linux, the files are named in UTF-8.
TEST_F(RepairFileTest, FindsNamesListedInWindows1252) {
  struct {
    std::string listed;
    std::string file;   // as named on disk ("" : no file is found)
  } const cases[] = {
      {"\xDC" "bersicht.rtf", "\xC3\x9C" "bersicht.rtf"},            // Übersicht, as written
      {"\xDC" "bersicht.rtf", "\xC3\xBC" "bersicht.rtf"},            // übersicht, another case
      {"caf\xE9.RTF", "CAF\xC3\x89.rtf"},                            // CAFÉ.rtf
      {"\x8A" "ema.rtf", "\xC5\xA1" "ema.rtf"},                      // Š listed, šema.rtf on disk
      {"sub\\\xC4rger.rtf", "SUB/\xC3\xA4rger.rtf"},               // a folder part too
      {"\xDC" "bersicht.rtf  ; comment", "\xC3\xBC" "bersicht.rtf"},  // the compiler's reading
      // Bytes that are UTF-8 already are not read as Windows-1252 (Ü is not ü by ASCII case).
      {"\xC3\x9C" "bersicht.rtf", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    TempDir project;
    const std::string stored = c.file.empty() ? "\xC3\xBC" "bersicht.rtf" : c.file;
    const std::string p = project.Write(stored, "{\\*\\footnote x}");
    if (c.file.empty()) {
      EXPECT_EQ(FailureOf(c.listed, project.path()).rfind("Cannot open file ", 0), 0u);
      EXPECT_EQ(ReadBytes(p), "{\\*\\footnote x}");
      continue;
    }
    const RepairResult result = RepairFile(c.listed, project.path());
    EXPECT_EQ(result.path, p);
    EXPECT_EQ(result.backup, BackupOutcome::Made);
    EXPECT_EQ(ReadBytes(p), "{\\footnote x}");
  }
}

}  // namespace
}  // namespace quenlow
