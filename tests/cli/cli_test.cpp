// quenlow-cli as a user or a build script runs it: the real binary on project folders in temporary
// directories, its output (into files, a full device, a closed pipe or a terminal), its exit status
// and the files afterwards.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_child.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "support/requirements.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;
using quenlow::testing::WriteBytes;

// Where the child's stdout goes. Terminal: stdout and stderr on one terminal. BesideTerminal: stdout
// in a file, stderr on a terminal. OtherTerminal: stdout on a terminal, stderr on another one.
enum class Stdout { File, Full, ClosedPipe, Terminal, BesideTerminal, OtherTerminal };

using CliRun = quenlow::testing::CliOutcome;

// "path" as the tool names it in messages: a name from the project resolved to the system's own
// form, which on Windows has backslashes where the test writes '/'.
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

#ifdef _WIN32
// Runs quenlow-cli.exe with "args" in the folder "cwd", stdout and stderr captured in files (the
// other kinds of stdout are POSIX devices: their cases are POSIX-only).
CliRun Cli(const std::vector<std::string>& args, const std::string& cwd, Stdout where = Stdout::File) {
  EXPECT_EQ(where, Stdout::File) << "only files take the output on Windows";
  return quenlow::testing::RunCli(args, [&cwd] { return ::SetCurrentDirectoryA(cwd.c_str()) != 0; });
}
#else
// A new pseudo-terminal that passes the output on untranslated, read while the child runs: a child
// that writes more than the terminal holds waits until it is read.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) ADD_FAILURE() << "no pseudo-terminal";
    child_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    termios mode{};
    ::tcgetattr(child_, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    ::tcsetattr(child_, TCSANOW, &mode);
    reader_ = std::thread([this] {
      char buffer[65536];
      for (;;) {  // what the child wrote, until the terminal has no writer left (EIO)
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { Received(); }

  // The descriptor the child writes to.
  int child() const { return child_; }
  // Everything the terminal received, once the child has ended.
  std::string Received() {
    if (child_ >= 0) {
      ::close(child_);
      child_ = -1;
      reader_.join();
      ::close(master_);
    }
    return received_;
  }

 private:
  int master_ = -1;
  int child_ = -1;
  std::thread reader_;
  std::string received_;
};

// Runs quenlow-cli with "args" in the folder "cwd", stdout and stderr captured. "out" and "err" are
// what went to each, from a file or from the terminal it went to; where both go to one terminal,
// "out" is everything the terminal received.
CliRun Cli(const std::vector<std::string>& args, const std::string& cwd, Stdout where = Stdout::File) {
  std::optional<PseudoTerminal> terminal;
  std::optional<PseudoTerminal> other;
  if (where == Stdout::Terminal || where == Stdout::BesideTerminal || where == Stdout::OtherTerminal) terminal.emplace();
  if (where == Stdout::OtherTerminal) other.emplace();
  int pipeWrite = -1;
  if (where == Stdout::ClosedPipe) {
    int ends[2];
    if (::pipe(ends) != 0) ADD_FAILURE() << "pipe failed";
    ::close(ends[0]);  // before the child starts, so that its first write finds no reader
    pipeWrite = ends[1];
  }
  CliRun run = quenlow::testing::RunCli(args, [&] {
    switch (where) {
      case Stdout::File: break;
      case Stdout::Full: {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0 || ::dup2(full, 1) < 0) return false;
        break;
      }
      case Stdout::ClosedPipe:
        if (::dup2(pipeWrite, 1) < 0) return false;
        break;
      case Stdout::Terminal:
        if (::dup2(terminal->child(), 1) < 0 || ::dup2(terminal->child(), 2) < 0) return false;
        break;
      case Stdout::BesideTerminal:
        if (::dup2(terminal->child(), 2) < 0) return false;
        break;
      case Stdout::OtherTerminal:
        if (::dup2(other->child(), 1) < 0 || ::dup2(terminal->child(), 2) < 0) return false;
        break;
    }
    return ::chdir(cwd.c_str()) == 0;
  });
  if (pipeWrite >= 0) ::close(pipeWrite);
  if (where == Stdout::Terminal) run.out = terminal->Received();
  if (where == Stdout::BesideTerminal || where == Stdout::OtherTerminal) run.err = terminal->Received();
  if (where == Stdout::OtherTerminal) run.out = other->Received();
  return run;
}
#endif

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quenlow::testing::CopyTree(QUENLOW_EXAMPLES "/demo", dir.path());
    for (const char* file : {"intro.rtf", "topics/using.rtf", "REFERENCE.RTF"})
      originals.push_back(ReadBytes(dir / file));
  }
  TempDir dir;
  std::vector<std::string> originals;
};

TEST_F(CliTest, RepairsTheExampleProjectAndThenKeepsItsBackups) {
  CliRun run = Cli({"demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences repaired, backup made; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences repaired, backup made; 1 topic\n"
            "REFERENCE.RTF: 3 occurrences repaired, backup made; 1 topic\n"
            "All done! 3 files, 10 occurrences repaired, 3 backups made; 3 topics.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(dir / "intro.rtk"), originals[0]);
  EXPECT_EQ(ReadBytes(dir / "topics/using.rtk"), originals[1]);
  EXPECT_EQ(ReadBytes(dir / "REFERENCE.rtk"), originals[2]);
  for (const char* file : {"intro.rtf", "topics/using.rtf", "REFERENCE.RTF"}) {
    const std::string text = ReadBytes(dir / file);
    EXPECT_EQ(text.find("\\*\\f"), std::string::npos) << file;
    EXPECT_EQ(text.find("\\*\\F"), std::string::npos) << file;
  }

  run = Cli({"--check", "demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "intro.rtf: clean; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: clean; 1 topic\n"
            "REFERENCE.RTF: clean; 1 topic\n"
            "Nothing to repair in 3 files; 3 topics.\n");

  run = Cli({dir / "demo.hpj"}, "/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: 0 occurrences repaired, backup kept from an earlier run; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: 0 occurrences repaired, backup kept from an earlier run; 1 topic\n"
            "REFERENCE.RTF: 0 occurrences repaired, backup kept from an earlier run; 1 topic\n"
            "All done! 3 files, 0 occurrences repaired, 0 backups made; 3 topics.\n");
  EXPECT_EQ(ReadBytes(dir / "intro.rtk"), originals[0]);
}

TEST_F(CliTest, CheckNamesFilesToRepairAndChangesNothing) {
  const auto before = quenlow::testing::Snapshot(dir.path());
  const CliRun run = Cli({"--check", "demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences to repair; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences to repair; 1 topic\n"
            "REFERENCE.RTF: 3 occurrences to repair; 1 topic\n"
            "3 files: 3 to repair, 0 clean; 3 topics.\n");
  EXPECT_EQ(quenlow::testing::Snapshot(dir.path()), before);

  const CliRun quiet = Cli({"--check", "--quiet", "demo.hpj"}, dir.path());
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
}

// --check goes on past failing files, reports each, and its status puts failures before repairs.
TEST_F(CliTest, CheckReportsEveryFileAndFailsWhenAnyFails) {
  dir.Write("clean.rtf", "{\\footnote clean}");
  dir.Write("locked.rtf", "{\\*\\footnote locked}");
  dir.Write("p.hpj", "[FILES]\r\nintro.rtf\r\nmissing.rtf\r\nclean.rtf\r\nlocked.rtf\r\n");
  const auto before = quenlow::testing::Snapshot(dir.path());
  {
    const quenlow::testing::LockHolder lock(dir / "locked.rtf");
    const CliRun run = Cli({"--check", "p.hpj"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out,
              "intro.rtf: 3 occurrences to repair; 1 topic\n"
              "clean.rtf: clean; 0 topics\n"
              "4 files: 1 to repair, 1 clean, 2 failing; 1 topic.\n");
    EXPECT_EQ(run.err, "quenlow-cli: missing.rtf: Cannot open file " + dir.path() +
                           "missing.rtf (No such file or directory).\n"
                           "quenlow-cli: locked.rtf: Cannot open file " +
                           dir.path() + "locked.rtf (locked by another program).\n");
    const CliRun quiet = Cli({"--check", "-q", "p.hpj"}, dir.path());
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, run.err);
    // One file at a time or several at once: the same lines, in the same order, and status.
    for (const char* jobs : {"-j1", "-j4"}) {
      SCOPED_TRACE(jobs);
      const CliRun withJobs = Cli({"--check", jobs, "p.hpj"}, dir.path());
      EXPECT_EQ(withJobs.status, run.status);
      EXPECT_EQ(withJobs.out, run.out);
      EXPECT_EQ(withJobs.err, run.err);
    }
  }
  EXPECT_EQ(quenlow::testing::Snapshot(dir.path()), before);

  // Without the failing files: 1 for a file to repair, 0 once none is left.
  dir.Write("p.hpj", "[FILES]\r\nclean.rtf\r\nintro.rtf\r\n");
  EXPECT_EQ(Cli({"--check", "p.hpj"}, dir.path()).status, 1);
  dir.Write("p.hpj", "[FILES]\r\nclean.rtf\r\n");
  EXPECT_EQ(Cli({"--check", "p.hpj"}, dir.path()).status, 0);
}

TEST_F(CliTest, SeveralProjectsInOneCall) {
  dir.Write("second/b.hpj", "[FILES]\r\nb.rtf\r\n");
  dir.Write("second/b.rtf", "{\\*\\footnote b}{\\*\\footnote c}");
  CliRun run = Cli({"--check", "demo.hpj", "second/b.hpj", "missing.hpj"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences to repair; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences to repair; 1 topic\n"
            "REFERENCE.RTF: 3 occurrences to repair; 1 topic\n"
            "demo.hpj: 3 files: 3 to repair, 0 clean; 3 topics.\n"
            "b.rtf: 2 occurrences to repair; 0 topics\n"
            "second/b.hpj: 1 file: 1 to repair, 0 clean; 0 topics.\n"
            "In all, 3 projects (1 failing), 4 files: 4 to repair, 0 clean; 3 topics.\n");
  EXPECT_EQ(run.err, "quenlow-cli: Cannot open file missing.hpj (No such file or directory).\n");

  run = Cli({"demo.hpj", "second/b.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences repaired, backup made; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences repaired, backup made; 1 topic\n"
            "REFERENCE.RTF: 3 occurrences repaired, backup made; 1 topic\n"
            "demo.hpj: 3 files, 10 occurrences repaired, 3 backups made; 3 topics.\n"
            "b.rtf: 2 occurrences repaired, backup made; 0 topics\n"
            "second/b.hpj: 1 file, 2 occurrences repaired, 1 backup made; 0 topics.\n"
            "All done! 2 projects, 4 files, 12 occurrences repaired, 4 backups made; 3 topics.\n");
  EXPECT_EQ(ReadBytes(dir / "second/b.rtf"), "{\\footnote b}{\\footnote c}");
  run = Cli({"--check", "demo.hpj", "second/b.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: clean; 1 topic\n"
            "topics\\using.rtf    ; how to use the demo: clean; 1 topic\n"
            "REFERENCE.RTF: clean; 1 topic\n"
            "demo.hpj: nothing to repair in 3 files; 3 topics.\n"
            "b.rtf: clean; 0 topics\n"
            "second/b.hpj: nothing to repair in 1 file; 0 topics.\n"
            "In all, 2 projects, nothing to repair in 4 files; 3 topics.\n");

  // A failure stops the run, as for one project: the projects after it are not touched.
  dir.Write("third/c.hpj", "[FILES]\r\nc.rtf\r\n");
  dir.Write("third/c.rtf", "{\\*\\footnote c}");
  fs::remove(dir / "second/b.rtf");
  run = Cli({"-q", "demo.hpj", "second/b.hpj", "third/c.hpj"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quenlow-cli: b.rtf: Cannot open file " + dir.path() + Native("second/b.rtf") +
                         " (No such file or directory).\n");
  EXPECT_EQ(ReadBytes(dir / "third/c.rtf"), "{\\*\\footnote c}");
  EXPECT_FALSE(fs::exists(dir / "third/c.rtk"));
}

TEST_F(CliTest, CountsTheMarksLeftBeforeALineBreak) {
  dir.Write("p.hpj", "[FILES]\r\nsplit.rtf\r\nnone.rtf\r\n");
  const std::string split = "{\\*\r\n\\footnote a}{\\*\\footnote b}{\\*\n\\FOOTNOTE c}";
  dir.Write("split.rtf", split);
  dir.Write("none.rtf", "{\\footnote d}");
  CliRun run = Cli({"--check", "p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "split.rtf: 1 occurrence to repair; 0 topics\n"
            "split.rtf: 2 \"\\*\" before a line break and \"\\footnote\" left as they are (the converter skips such "
            "footnotes too)\n"
            "none.rtf: clean; 0 topics\n"
            "2 files: 1 to repair, 1 clean; 0 topics; 2 \"\\*\" before a line break and \"\\footnote\" left as they are.\n");
  run = Cli({"p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "split.rtf: 1 occurrence repaired, backup made; 0 topics\n"
            "split.rtf: 2 \"\\*\" before a line break and \"\\footnote\" left as they are (the converter skips such "
            "footnotes too)\n"
            "none.rtf: 0 occurrences repaired, backup made; 0 topics\n"
            "All done! 2 files, 1 occurrence repaired, 2 backups made; 0 topics; 2 \"\\*\" before a line break and "
            "\"\\footnote\" left as they are.\n");
  EXPECT_EQ(ReadBytes(dir / "split.rtf"), "{\\*\r\n\\footnote a}{\\footnote b}{\\*\n\\FOOTNOTE c}");
}

// The project folder comes from the project's absolute path, so that the way the project is named
// does not change which files its names find: "/x/y.rtf" lies in the project folder either way.
TEST_F(CliTest, ListedNamesResolveAlikeHoweverTheProjectIsNamed) {
  dir.Write("p.hpj", "[FILES]\r\n/x/y.rtf\r\n");
  dir.Write("x/y.rtf", "{\\*\\footnote y}");
  for (const std::string& project : {"p.hpj"s, "./p.hpj"s, "././p.hpj"s, dir / "p.hpj"}) {
    SCOPED_TRACE(project);
    const CliRun run = Cli({"--check", project}, dir.path());
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "/x/y.rtf: 1 occurrence to repair; 0 topics\n1 file: 1 to repair, 0 clean; 0 topics.\n");
  }
  dir.Write("sub/q.hpj", "[FILES]\r\nmissing.rtf\r\n");
  const CliRun run = Cli({"-q", "./sub/q.hpj"}, dir.path());
  EXPECT_EQ(run.err, "quenlow-cli: missing.rtf: Cannot open file " + dir.path() +
                         Native("sub/missing.rtf") + " (No such file or directory).\n");
}

TEST_F(CliTest, ListPrintsTheEntriesByteForByte) {
  dir.Write("odd.hpj", "[FILES]\r\n  a.rtf\r\n\xE4nderung.rtf ; \xFC\r\n;skip\r\n\tsub\\b.rtf\x1b[2J\n[MAP]\r\nx\r\n");
  const CliRun run = Cli({"--list", "odd.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "  a.rtf\n\xE4nderung.rtf ; \xFC\n\tsub\\b.rtf\x1b[2J\n");
  const CliRun two = Cli({"--list", "odd.hpj", "demo.hpj"}, dir.path());
  EXPECT_EQ(two.out, run.out + "intro.rtf\ntopics\\using.rtf    ; how to use the demo\nREFERENCE.RTF\n");
  const CliRun empty = Cli({"--list", "none.hpj"}, dir.path());
  EXPECT_EQ(empty.status, 2);

  // An entry read from an #include file says where it came from, after a tab (cut -f1 gives the name).
  dir.Write("inc.hpj", " [FILES]  ; sources\r\n  ; old.rtf\r\na.rtf\r\n#include \"sub\\names.txt\"\r\nz.rtf\r\n");
  dir.Write("sub/names.txt", "; listed by the build\r\nb.rtf ; x\r\n");
  const CliRun included = Cli({"--list", "inc.hpj"}, dir.path());
  EXPECT_EQ(included.status, 0) << included.err;
  EXPECT_EQ(included.out, "a.rtf\nb.rtf ; x\t(from " + Native("sub/names.txt") + ", line 2)\nz.rtf\n");
  const CliRun json = Cli({"--list", "--json", "inc.hpj"}, dir.path());
  EXPECT_NE(json.out.find("\"name\":\"a.rtf\",\"includedFrom\":null,\"includedLine\":null,"), std::string::npos)
      << json.out;
  std::string jsonPath = Native("sub/names.txt");
  for (std::size_t at = 0; (at = jsonPath.find('\\', at)) != std::string::npos; at += 2) jsonPath.insert(at, 1, '\\');
  EXPECT_NE(json.out.find("\"name\":\"b.rtf ; x\",\"includedFrom\":\"" + jsonPath + "\",\"includedLine\":2,"),
            std::string::npos)
      << json.out;
}

// --keep-going repairs every file it can, over every project, reporting each failure at its turn,
// and ends with status 2; one job or several alike.
TEST_F(CliTest, KeepGoingRepairsEveryFileItCanAndReportsEachFailure) {
  dir.Write("second/b.hpj", "[FILES]\r\ngone.rtf\r\nb.rtf\r\n");
  dir.Write("second/b.rtf", "{\\*\\footnote b}");
  fs::remove(dir / "topics/using.rtf");
  const std::string usingFailure = "quenlow-cli: topics\\using.rtf    ; how to use the demo: Cannot open file " +
                                   dir.path() + Native("topics/using.rtf") + " (No such file or directory).\n";
  const std::string goneFailure =
      "quenlow-cli: gone.rtf: Cannot open file " + dir.path() + Native("second/gone.rtf") + " (No such file or directory).\n";
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    TempDir copy;
    quenlow::testing::CopyTree(dir.path(), copy.path());
    CliRun run = Cli({"-k", jobs, "demo.hpj", "missing.hpj", "second/b.hpj"}, copy.path());
    EXPECT_EQ(run.status, 2);
    std::string err = usingFailure + "quenlow-cli: Cannot open file missing.hpj (No such file or directory).\n" + goneFailure;
    for (std::size_t at; (at = err.find(dir.path())) != std::string::npos;) err.replace(at, dir.path().size(), copy.path());
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.out,
              "intro.rtf: 3 occurrences repaired, backup made; 1 topic\n"
              "REFERENCE.RTF: 3 occurrences repaired, backup made; 1 topic\n"
              "demo.hpj: 3 files, 6 occurrences repaired, 2 backups made, 1 failing; 2 topics.\n"
              "b.rtf: 1 occurrence repaired, backup made; 0 topics\n"
              "second/b.hpj: 2 files, 1 occurrence repaired, 1 backup made, 1 failing; 0 topics.\n"
              "In all, 3 projects (1 failing), 5 files, 7 occurrences repaired, 3 backups made, 2 failing; 2 topics.\n");
    EXPECT_EQ(ReadBytes(copy / "second/b.rtf"), "{\\footnote b}");
  }
  // Without it the run stops at the first failure, as before.
  const CliRun stopped = Cli({"-q", "-j1", "demo.hpj", "second/b.hpj"}, dir.path());
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.err, usingFailure);
  EXPECT_FALSE(fs::exists(dir / "second/b.rtk"));
}

#ifndef _WIN32  // a pseudo-terminal, tmpfs, sparse files, /dev/full and pipes: POSIX devices
// On a terminal, the control characters of names from a project are shown escaped, in the
// listing and in messages alike; the tool's own line ends stay.
TEST_F(CliTest, ATerminalGetsNoRawControlCharacters) {
  dir.Write("odd.hpj",
            "[FILES]\r\n\tnew\x1b[2J\x9b"
            "31m\xc2\x9b"
            "1m\x07.rtf\r\n\xc3\xa4nderung\xE4.rtf\r\n");
  CliRun run = Cli({"--list", "odd.hpj"}, dir.path(), Stdout::Terminal);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\\tnew\\033[2J\\23331m\\302\\2331m\\007.rtf\n\xc3\xa4nderung\xE4.rtf\n");

  run = Cli({"-q", "odd.hpj"}, dir.path(), Stdout::Terminal);
  EXPECT_EQ(run.status, 2);
  // The message names the help compiler's reading of the name, without its leading tab.
  EXPECT_EQ(run.out, "quenlow-cli: \\tnew\\033[2J\\23331m\\302\\2331m\\007.rtf: Cannot open file " + dir.path() +
                         "new\\033[2J\\23331m\\302\\2331m\\007.rtf (No such file or directory).\n");
}
#endif

TEST_F(CliTest, StopsAtTheFirstFailure) {
  fs::remove(dir / "topics/using.rtf");
  const CliRun run = Cli({"--quiet", "--jobs", "1", "demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quenlow-cli: topics\\using.rtf    ; how to use the demo: Cannot open file " + dir.path() +
                         Native("topics/using.rtf") + " (No such file or directory).\n");
  EXPECT_TRUE(fs::exists(dir / "intro.rtk")) << "the file before the failure is repaired";
  EXPECT_FALSE(fs::exists(dir / "REFERENCE.rtk")) << "the file after it is not touched";
  EXPECT_EQ(ReadBytes(dir / "REFERENCE.RTF"), originals[2]);
}

// The number of jobs in each form users of make and ninja write it: one job stops at once at the
// failed file, so the file after it is left untouched (several would have started it already).
TEST(CliJobs, TheNumberIsTakenInEveryForm) {
  const std::vector<std::vector<std::string>> forms = {{"--jobs", "1"}, {"--jobs=1"}, {"-j", "1"}, {"-j1"}, {"-j001"}};
  for (const std::vector<std::string>& form : forms) {
    SCOPED_TRACE(form[0]);
    TempDir dir;
    quenlow::testing::CopyTree(QUENLOW_EXAMPLES "/demo", dir.path());
    const std::string reference = ReadBytes(dir / "REFERENCE.RTF");
    fs::remove(dir / "topics/using.rtf");
    std::vector<std::string> args = form;
    args.push_back("demo.hpj");
    const CliRun run = Cli(args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "intro.rtf: 3 occurrences repaired, backup made; 1 topic\n");
    EXPECT_EQ(run.err, "quenlow-cli: topics\\using.rtf    ; how to use the demo: Cannot open file " + dir.path() +
                           Native("topics/using.rtf") + " (No such file or directory).\n");
    EXPECT_FALSE(fs::exists(dir / "REFERENCE.rtk"));
    EXPECT_EQ(ReadBytes(dir / "REFERENCE.RTF"), reference);
  }
  // More than one, written as one word: the whole project is repaired as usual.
  for (const char* form : {"-j4", "--jobs=256"}) {
    SCOPED_TRACE(form);
    TempDir dir;
    quenlow::testing::CopyTree(QUENLOW_EXAMPLES "/demo", dir.path());
    const CliRun run = Cli({"-q", form, "demo.hpj"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(fs::exists(dir / "REFERENCE.rtk"));
  }
}

// Where a repair leaves no backup of a file's original, a warning says so on stderr, also with
// --quiet, and --check says so before anything is written.
TEST_F(CliTest, WarnsWhereNoBackupOfTheOriginalExists) {
  dir.Write("p.hpj", "[FILES]\r\nch1.rtf\r\nch1.txt\r\nfolder.rtf\r\nintro.rtf\r\n");
  dir.Write("ch1.rtf", "{\\*\\footnote one}");
  dir.Write("ch1.txt", "{\\*\\footnote two}");
  dir.Write("folder.rtf", "{\\*\\footnote three}");
  fs::create_directory(dir / "folder.rtk");
  const std::string d = dir.path();
  const auto before = quenlow::testing::Snapshot(dir.path());
  CliRun run = Cli({"--check", "-q", "p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quenlow-cli: warning: ch1.txt: a repair would leave no backup of the original: " + d +
                         "ch1.rtk is the "
                         "backup of " +
                         d +
                         "ch1.rtf, listed before it.\n"
                         "quenlow-cli: warning: folder.rtf: a repair would leave no backup of the original: " +
                         d + "folder.rtk is a folder.\n");
  EXPECT_EQ(quenlow::testing::Snapshot(dir.path()), before);

  run = Cli({"-q", "p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quenlow-cli: warning: ch1.txt: no backup of the original exists: " + d +
                         "ch1.rtk is the backup of " + d +
                         "ch1.rtf, listed before it.\n"
                         "quenlow-cli: warning: folder.rtf: no backup of the original exists: " +
                         d + "folder.rtk is a folder and was left alone.\n");
  EXPECT_EQ(ReadBytes(dir / "ch1.rtk"), "{\\*\\footnote one}") << "the backup is the first file's";
  EXPECT_EQ(ReadBytes(dir / "ch1.txt"), "{\\footnote two}");

  // A later run: the first file's backup is kept, the second file still has none.
  run = Cli({"p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "ch1.rtf: 0 occurrences repaired, backup kept from an earlier run; 0 topics\n"
            "ch1.txt: 0 occurrences repaired, no backup of the original (see the warning); 0 topics\n"
            "folder.rtf: 0 occurrences repaired, no backup of the original (see the warning); 0 topics\n"
            "intro.rtf: 0 occurrences repaired, backup kept from an earlier run; 1 topic\n"
            "All done! 4 files, 0 occurrences repaired, 0 backups made; 1 topic.\n");
}

#ifndef _WIN32  // a pseudo-terminal, tmpfs, sparse files, /dev/full and pipes: POSIX devices
// Where the system gives a reason for a failure, the message ends with it.
TEST_F(CliTest, AFullDiskIsNamedAsTheCause) {
  TempDir mountPoint;
  const std::string small = mountPoint / "small";
  fs::create_directory(small);
  QUENLOW_REQUIRE(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") == 0,
                  "cannot mount a small tmpfs here (needs root): " << std::strerror(errno));
  std::string content;
  while (content.size() < 160 * 1024) content += "{\\*\\footnote topic} text of the topic\\par\r\n";
  WriteBytes(small + "/p.hpj", "[FILES]\r\nbig.rtf\r\n");
  WriteBytes(small + "/big.rtf", content);
  const CliRun run = Cli({"-q", "p.hpj"}, small);
  const std::string after = ReadBytes(small + "/big.rtf");
  const bool backup = fs::exists(small + "/big.rtk");
  ::umount(small.c_str());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quenlow-cli: big.rtf: Stream write error (No space left on device).\n");
  EXPECT_EQ(after, content);
  EXPECT_FALSE(backup);
}
#endif

#ifndef _WIN32  // a pseudo-terminal, tmpfs, sparse files, /dev/full and pipes: POSIX devices
// A file of 2 GiB or more is refused before anything is read, and the message says why.
TEST_F(CliTest, AFileTooLargeToHoldSaysSo) {
  dir.Write("p.hpj", "[FILES]\r\nbig.rtf\r\n");
  const int big = ::open((dir / "big.rtf").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(big, 0);
  ASSERT_EQ(::ftruncate(big, off_t{1} << 31), 0);  // sparse: costs no disk space
  ::close(big);
  for (const char* mode : {"--check", "--quiet"}) {
    SCOPED_TRACE(mode);
    const CliRun run = Cli({mode, "p.hpj"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "quenlow-cli: big.rtf: Out of memory while expanding memory stream (files of 2 GiB or more are "
              "not supported).\n");
  }
}
#endif

#ifndef _WIN32  // a pseudo-terminal, tmpfs, sparse files, /dev/full and pipes: POSIX devices
// Output that cannot be written is a failure; a reader that has gone ends the run without a word.
TEST_F(CliTest, OutputThatCannotBeWrittenFails) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--list", "demo.hpj"}, {"--check", "demo.hpj"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args[0]);
    const CliRun full = Cli(args, dir.path(), Stdout::Full);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "quenlow-cli: Cannot write to standard output (No space left on device).\n");
    const CliRun closed = Cli(args, dir.path(), Stdout::ClosedPipe);
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "");
  }
  // A repair stops after the file whose line cannot be written, as after a failed file (one file at a
  // time, so that the next one has not started yet).
  const CliRun closed = Cli({"--jobs", "1", "demo.hpj"}, dir.path(), Stdout::ClosedPipe);
  EXPECT_EQ(closed.status, 2);
  EXPECT_EQ(closed.err, "");
  EXPECT_TRUE(fs::exists(dir / "intro.rtk"));
  EXPECT_FALSE(fs::exists(dir / "topics/using.rtk"));
  EXPECT_EQ(ReadBytes(dir / "topics/using.rtf"), originals[1]);
}
#endif

#ifndef _WIN32  // descriptors, a pseudo-terminal and mount namespaces: POSIX
// A project of "count" clean files that have their backups, so that a repair writes every byte back
// as it was; every third file's backup name is taken by a folder, so that the run writes a warning
// to stderr for it as well as a line to stdout for each file.
void WriteCleanProject(const TempDir& dir, int count) {
  std::string project = "[FILES]\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i);
    const std::string content = "{\\rtf1 {\\footnote topic " + std::to_string(i) + "} text\\par}\r\n";
    dir.Write(name + ".rtf", content);
    if (i % 3 == 0) {
      fs::create_directory(dir / (name + ".rtk"));
    } else {
      dir.Write(name + ".rtk", content);
    }
    project += name + ".rtf\r\n";
  }
  dir.Write("p.hpj", project);
}

// One line for each file of the snapshot "before" that is missing from "after" or holds other bytes
// there (with its first bytes), and for each file that is new in "after"; empty when none changed.
std::string ChangedFiles(const std::vector<std::pair<std::string, std::string>>& before,
                         const std::vector<std::pair<std::string, std::string>>& after) {
  std::map<std::string, std::string> now(after.begin(), after.end());
  std::string changed;
  for (const auto& [name, bytes] : before) {
    const auto it = now.find(name);
    if (it == now.end()) {
      changed += name + ": missing\n";
      continue;
    }
    if (it->second != bytes) changed += name + ": " + it->second.substr(0, 60) + "\n";
    now.erase(it);
  }
  for (const auto& [name, bytes] : now) changed += name + ": new\n";
  return changed;
}

// A standard stream that is closed when the tool starts ("quenlow-cli -j16 p.hpj >&-") is as if
// discarded: no file that a job opens takes its descriptor, so no line or warning lands in a listed
// file or a backup, and the run ends as one with every stream open does.
TEST(CliClosedStreams, AClosedStandardStreamIsLikeOneDiscarded) {
  constexpr int kFiles = 300;
  const std::vector<std::string> args = {"-j16", "p.hpj"};
  TempDir reference;
  WriteCleanProject(reference, kFiles);
  const auto original = quenlow::testing::Snapshot(reference.path());
  const CliRun normal = Cli(args, reference.path());
  ASSERT_EQ(normal.status, 0) << normal.err;
  ASSERT_EQ(ChangedFiles(original, quenlow::testing::Snapshot(reference.path())), "");
  ASSERT_NE(normal.err, "") << "the run writes warnings";
  // The warnings name the project's folder, which is another one for each run.
  auto inFolder = [&](std::string text, const std::string& folder) {
    for (std::size_t at = text.find(reference.path()); at != std::string::npos;
         at = text.find(reference.path(), at + folder.size())) {
      text.replace(at, reference.path().size(), folder);
    }
    return text;
  };

  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    TempDir dir;
    WriteCleanProject(dir, kFiles);
    const auto before = quenlow::testing::Snapshot(dir.path());
    // The child's streams are the files of a normal run until "prepare" closes one.
    const CliRun run =
        quenlow::testing::RunCli(args, [&] { return ::chdir(dir.path().c_str()) == 0 && ::close(closed) == 0; });
    EXPECT_EQ(run.status, normal.status) << run.err;
    EXPECT_EQ(ChangedFiles(before, quenlow::testing::Snapshot(dir.path())), "");
    if (closed != 1) {
      EXPECT_EQ(run.out, normal.out);
    }
    if (closed != 2) {
      EXPECT_EQ(run.err, inFolder(normal.err, dir.path()));
    }
  }
}

// Where not even the null device can be opened for a closed stream, the tool ends with status 2
// before it touches a file, and says why on stderr.
TEST_F(CliTest, NoNullDeviceForAClosedStreamEndsTheRunFirst) {
  const auto before = quenlow::testing::Snapshot(dir.path());
  // In a mount namespace of the child's own, an empty /dev hides the null device.
  const CliRun run = quenlow::testing::RunCli({"demo.hpj"}, [&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", "/dev", "tmpfs", 0, "size=64k") == 0 && ::chdir(dir.path().c_str()) == 0 && ::close(1) == 0;
  });
  QUENLOW_REQUIRE(!(run.exited && run.status == 127), "cannot hide /dev in a mount namespace here (needs root)");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quenlow-cli: Cannot open /dev/null for a closed standard stream (No such file or directory).\n");
  EXPECT_EQ(ChangedFiles(before, quenlow::testing::Snapshot(dir.path())), "");
}

// A project "p.hpj" of "count" small files, each with something to repair: a run over it prints a
// line for each file.
void WriteSmallFiles(TempDir& dir, int count) {
  std::string project = "[FILES]\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".rtf";
    WriteBytes(dir / name, "{\\*\\footnote x}");
    project += name + "\r\n";
  }
  dir.Write("p.hpj", project);
}

// How often "text" holds "piece".
std::size_t Occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// The progress bar is drawn at most ten times a second, also when each file's line clears it. It
// appears only after half a second, so the run repairs enough small files to last longer than that;
// every draw begins with "\r[" (a name from the project reaches the terminal escaped). The bound
// counts the first draw, one per 100 ms and the last; it limits the rate, not the run's speed.
TEST(CliProgressBar, IsDrawnAtMostTenTimesASecond) {
  TempDir dir;
  WriteSmallFiles(dir, 20000);
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = Cli({"p.hpj"}, dir.path(), Stdout::Terminal);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("All done! 20000 files"), std::string::npos);
  const std::size_t draws = Occurrences(run.out, "\r[");
  EXPECT_GE(draws, 1u) << "a run of " << seconds << " s shows the bar";
  EXPECT_LE(static_cast<double>(draws), 10 * seconds + 2) << draws << " draws in " << seconds << " s";
}

// A line on stdout clears the bar only where it lands on it: stdout on the bar's terminal. Where
// stdout is a file or another terminal, the bar stays on its terminal until the run ends, and is
// cleared once, then. Blanks between two carriage returns clear it.
TEST(CliProgressBar, StdoutClearsItOnlyOnItsOwnTerminal) {
  const struct {
    const char* what;
    Stdout where;
    bool clearedForEachLine;
  } cases[] = {{"one terminal", Stdout::Terminal, true},
               {"stdout in a file", Stdout::BesideTerminal, false},
               {"stdout on another terminal", Stdout::OtherTerminal, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteSmallFiles(dir, 20000);
    const CliRun run = Cli({"p.hpj"}, dir.path(), c.where);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("All done! 20000 files"), std::string::npos);
    const std::string& bar = c.where == Stdout::Terminal ? run.out : run.err;
    const std::size_t draws = Occurrences(bar, "\r[");
    std::size_t clears = 0;
    for (std::size_t at = bar.find("\r "); at != std::string::npos; at = bar.find("\r ", at + 1)) {
      const std::size_t end = bar.find_first_not_of(' ', at + 1);
      if (end != std::string::npos && bar[end] == '\r') ++clears;
    }
    ASSERT_GE(draws, 2u) << "the bar is drawn while the run goes and when it ends";
    if (c.clearedForEachLine) {
      EXPECT_EQ(clears, draws) << "each draw is cleared by the line after it";
    } else {
      EXPECT_EQ(clears, 1u) << "cleared once, when the run ends";
      EXPECT_EQ(bar.back(), '\r') << "the clear is the last thing the terminal received";
      EXPECT_EQ(run.out.find('\r'), std::string::npos) << "stdout holds no part of the bar";
    }
  }
}
#endif

TEST_F(CliTest, FailuresAndUsageErrorsExitWithTwo) {
  dir.Write("empty.hpj", "[OPTIONS]\r\nTITLE=x\r\n");
  dir.Write("inc.hpj", "[FILES]\r\n#include <gone.txt>\r\n");
  dir.Write("loop.hpj", "[FILES]\r\n#include <sub\\loop.txt>\r\n");
  dir.Write("sub/loop.txt", "#include <sub\\loop.txt>\r\n");
  struct {
    std::vector<std::string> args;
    std::string firstLine;  // of stderr
  } const cases[] = {
      {{}, "quenlow-cli: no project file given."},
      // GNU getopt's messages, the same on every system.
      {{"--frobnicate", "demo.hpj"}, "quenlow-cli: unrecognized option '--frobnicate'."},
      {{"--check", "--list", "demo.hpj"}, "quenlow-cli: --check and --list exclude each other."},
      {{"--lis", "--rest", "demo.hpj"}, "quenlow-cli: --list and --restore exclude each other."},
      {{"--list", "--skip-clean", "demo.hpj"}, "quenlow-cli: --list and --skip-clean exclude each other."},
      {{"--restore", "--skip", "demo.hpj"}, "quenlow-cli: --restore and --skip-clean exclude each other."},
      {{"-k", "--list", "demo.hpj"}, "quenlow-cli: --keep-going and --list exclude each other."},
      {{"--restore", "--keep", "demo.hpj"}, "quenlow-cli: --keep-going and --restore exclude each other."},
      {{"--keep-going=yes", "demo.hpj"}, "quenlow-cli: option '--keep-going' doesn't allow an argument."},
      {{"-v", "--list", "demo.hpj"}, "quenlow-cli: --list and --verbose exclude each other."},
      {{"--restore", "--verb", "demo.hpj"}, "quenlow-cli: --restore and --verbose exclude each other."},
      {{"--verbose=1", "demo.hpj"}, "quenlow-cli: option '--verbose' doesn't allow an argument."},
      {{"--ver", "demo.hpj"}, "quenlow-cli: option '--ver' is ambiguous; possibilities: '--verbose' '--version'."},
      // An option ending in punctuation still gets the full stop.
      {{"--frob,", "demo.hpj"}, "quenlow-cli: unrecognized option '--frob,'."},
      {{"--jobsx", "demo.hpj"}, "quenlow-cli: unrecognized option '--jobsx'."},
      {{"--j", "demo.hpj"}, "quenlow-cli: option '--j' is ambiguous; possibilities: '--jobs' '--json'."},
      {{"--check=yes", "demo.hpj"}, "quenlow-cli: option '--check' doesn't allow an argument."},
      {{"-qx", "demo.hpj"}, "quenlow-cli: invalid option -- 'x'."},
      {{"-c", "demo.hpj"}, "quenlow-cli: invalid option -- 'c'."},
      // The number of jobs: named by the option as written, in each of its forms.
      {{"demo.hpj", "--jobs"}, "quenlow-cli: --jobs needs a number from 1 to 256."},
      {{"demo.hpj", "-j"}, "quenlow-cli: -j needs a number from 1 to 256."},
      {{"-j0", "demo.hpj"}, "quenlow-cli: -j needs a number from 1 to 256, not '0'."},
      {{"-j", "x", "demo.hpj"}, "quenlow-cli: -j needs a number from 1 to 256, not 'x'."},
      {{"-j1x", "demo.hpj"}, "quenlow-cli: -j needs a number from 1 to 256, not '1x'."},
      {{"-qj0", "demo.hpj"}, "quenlow-cli: -j needs a number from 1 to 256, not '0'."},
      {{"--job=0", "demo.hpj"}, "quenlow-cli: --jobs needs a number from 1 to 256, not '0'."},
      {{"--jobs", "-4", "demo.hpj"}, "quenlow-cli: --jobs needs a number from 1 to 256, not '-4'."},
      {{"--jobs=257", "demo.hpj"}, "quenlow-cli: --jobs needs a number from 1 to 256, not '257'."},
      {{"--jobs=", "demo.hpj"}, "quenlow-cli: --jobs needs a number from 1 to 256, not ''."},
      {{"--jobs=1000", "demo.hpj"}, "quenlow-cli: --jobs needs a number from 1 to 256, not '1000'."},
      {{"--check", "-j", "0", "demo.hpj"}, "quenlow-cli: -j needs a number from 1 to 256, not '0'."},
      {{"missing.hpj"}, "quenlow-cli: Cannot open file missing.hpj (No such file or directory)."},
      {{"topics"}, "quenlow-cli: Cannot open file topics (not a regular file)."},
      {{"empty.hpj"}, "quenlow-cli: The project empty.hpj lists no files in its [FILES] section."},
      {{"--list", "inc.hpj"}, "quenlow-cli: Cannot open file gone.txt, included at line 2 of inc.hpj (No such file or directory)."},
      {{"-k", "loop.hpj"}, "quenlow-cli: Cannot include file " + Native("sub/loop.txt") + " in itself, at line 1 of " +
                              Native("sub/loop.txt") + "."},
      {{"--check", "empty.hpj"}, "quenlow-cli: The project empty.hpj lists no files in its [FILES] section."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const CliRun run = Cli(c.args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.firstLine);
  }
  EXPECT_EQ(ReadBytes(dir / "intro.rtf"), originals[0]);
}

TEST_F(CliTest, HelpAndVersion) {
  const CliRun help = Cli({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quenlow-cli", 0), 0u);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  const CliRun version = Cli({"--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quenlow-cli ", 0), 0u);
  // "--" ends the options: a project may be named like one.
  dir.Write("--list", "[FILES]\r\nintro.rtf\r\n");
  const CliRun dashed = Cli({"--quiet", "--", "--list"}, dir.path());
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(fs::exists(dir / "intro.rtk"));
}

#ifdef _WIN32
// What Windows users expect of a console program: "/?" for the help, and "*.hpj" expanded by the
// program itself, since cmd passes it on as written.
TEST_F(CliTest, OnWindowsSlashQuestionMarkIsHelpAndPatternsAreExpanded) {
  const CliRun help = Cli({"--help"}, dir.path());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, {"--check", "/?", "demo.hpj"}}) {
    const CliRun asked = Cli(args, dir.path());
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, help.out);
  }
  EXPECT_EQ(Cli({"--list", "--", "/?"}, dir.path()).status, 2) << "after --, /? is a name";

  for (const char* name : {"p/a.hpj", "p/B.HPJ", "p/ab.hpj", "p/c.hpjx"}) {
    const std::string base = fs::path(name).filename().string();
    dir.Write(name, "[FILES]\r\n" + base.substr(0, base.find('.')) + ".rtf\r\n");
  }
  fs::create_directories(dir / "p/d.hpj");  // a folder is no project
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // with status 2: the first line of stderr
  } const cases[] = {
      // In name order, letter case aside, with the folder as written.
      {{"--list", "p\\*.hpj"}, 0, "a.rtf\nab.rtf\nB.rtf\n"},
      {{"--list", "p/?.hpj", "p\\a.hpj"}, 0, "a.rtf\nB.rtf\na.rtf\n"},
      {{"--list", "p\\*.hpj?"}, 0, "c.rtf\n"},
      {{"--list", "--", "p\\A*.HPJ"}, 0, "a.rtf\nab.rtf\n"},
      // No match, or a pattern in a folder's name: the name as written, which cannot be opened.
      {{"--list", "p\\*.txt"}, 2, "quenlow-cli: Cannot open file p\\*.txt"},
      {{"--list", "p\\d*"}, 2, "quenlow-cli: Cannot open file p\\d*"},
      {{"--list", "?\\a.hpj"}, 2, "quenlow-cli: Cannot open file ?\\a.hpj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun run = Cli(c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(c.status == 0 ? run.out : run.err.substr(0, c.out.size()), c.out) << run.err;
  }
}
#endif

}  // namespace
