// Projects whose [OPTIONS] name ROOT folders: the relative names of [FILES] not found in the
// project's folder are found in those, in order. --check, a repair one file at a time and a repair
// with several jobs must each find the same files, and --list still prints the entries as written.
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/projects.h"
#include "support/temp_dir.h"

namespace {

using quenlow::testing::CliOutcome;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

#ifdef _WIN32
const std::string kSep = "\\";
#else
const std::string kSep = "/";
#endif

// Runs quenlow-cli on "proj/p.hpj" from the folder "dir", with the folder's path taken out of the output.
CliOutcome RunOnProj(const TempDir& dir, const std::vector<std::string>& args) {
  return quenlow::testing::RunIn(dir, args, "proj/p.hpj");
}

const std::string kTopic = "#{\\*\\footnote a}";  // one occurrence, one topic
const std::string kRepaired = "#{\\footnote a}";
const std::string kOther = "{\\*\\footnote b}";

struct Case {
  const char* name;
  // The project "proj/p.hpj" ("@" stands for the test folder's absolute path) and the files, by
  // path under the test folder.
  std::string project;
  std::vector<std::pair<std::string, std::string>> files;
  std::string check;   // --check's stdout and stderr
  std::string repair;  // the repair's, one job or several
  std::vector<std::pair<std::string, std::string>> after;  // file, content afterwards
};

TEST(Roots, RelativeNamesAreFoundInTheRootFoldersInOrder) {
  const std::vector<Case> cases = {
      {"a relative root",
       "[OPTIONS]\r\nROOT=..\\src\r\n[FILES]\r\na.rtf\r\n",
       {{"src/a.rtf", kTopic}},
       "a.rtf: 1 occurrence to repair; 1 topic\n1 file: 1 to repair, 0 clean; 1 topic.\n",
       "a.rtf: 1 occurrence repaired, backup made; 1 topic\nAll done! 1 file, 1 occurrence repaired, 1 backup made; "
       "1 topic.\n",
       {{"src/a.rtf", kRepaired}, {"src/a.rtk", kTopic}}},
      {"several roots: the first that holds the name, in the order given",
       "; ROOT=r3 in a comment\n[OPTIONS]\nROOT= r1 , r2\nroot=r3\n[FILES]\nb.rtf\nc.rtf  ; a comment\n",
       {{"proj/r2/b.rtf", kTopic}, {"proj/r3/b.rtf", kOther}, {"proj/r3/c.rtf", kOther}},
       "b.rtf: 1 occurrence to repair; 1 topic\nc.rtf  ; a comment: 1 occurrence to repair; 0 topics\n"
       "2 files: 2 to repair, 0 clean; 1 topic.\n",
       "b.rtf: 1 occurrence repaired, backup made; 1 topic\n"
       "c.rtf  ; a comment: 1 occurrence repaired, backup made; 0 topics\n"
       "All done! 2 files, 2 occurrences repaired, 2 backups made; 1 topic.\n",
       {{"proj/r2/b.rtf", kRepaired}, {"proj/r3/b.rtf", kOther}, {"proj/r3/c.rtf", "{\\footnote b}"}}},
      {"the project folder wins over a root, and the other file of the name is named in a warning",
       "[OPTIONS]\nROOT=r\n[FILES]\na.rtf\n",
       {{"proj/a.rtf", kOther}, {"proj/r/a.rtf", kTopic}},
       "a.rtf: 1 occurrence to repair; 0 topics\n1 file: 1 to repair, 0 clean; 0 topics.\n"
       "quenlow-cli: warning: a.rtf: the help compiler may read proj" + kSep + "r" + kSep +
           "a.rtf instead: another file of that name, in a ROOT folder.\n",
       "a.rtf: 1 occurrence repaired, backup made; 0 topics\nAll done! 1 file, 1 occurrence repaired, 1 backup made; "
       "0 topics.\n"
       "quenlow-cli: warning: a.rtf: the help compiler may read proj" + kSep + "r" + kSep +
           "a.rtf instead: another file of that name, in a ROOT folder.\n",
       {{"proj/a.rtf", "{\\footnote b}"}, {"proj/r/a.rtf", kTopic}, {"proj/r/a.rtk", ""}}},
      {"an absolute root, and a name with a folder part under it",
       "[OPTIONS]\nROOT=@abs\n[FILES]\n.\\rtf\\a.rtf\n",
       {{"abs/rtf/a.rtf", kTopic}},
       ".\\rtf\\a.rtf: 1 occurrence to repair; 1 topic\n1 file: 1 to repair, 0 clean; 1 topic.\n",
       ".\\rtf\\a.rtf: 1 occurrence repaired, backup made; 1 topic\nAll done! 1 file, 1 occurrence repaired, 1 backup "
       "made; 1 topic.\n",
       {{"abs/rtf/a.rtf", kRepaired}, {"abs/rtf/a.rtk", kTopic}}},
      {"the option and the folder in another letter case; a root on a drive that is not there",
       "[options]\nRoot=Q:\\nowhere,RTF\n[FILES]\nA.rtf\n",
       {{"proj/rtf/a.rtf", kTopic}},
       "A.rtf: 1 occurrence to repair; 1 topic\n1 file: 1 to repair, 0 clean; 1 topic.\n",
       "A.rtf: 1 occurrence repaired, backup made; 1 topic\nAll done! 1 file, 1 occurrence repaired, 1 backup made; "
       "1 topic.\n",
       {{"proj/rtf/a.rtf", kRepaired}, {"proj/rtf/a.rtk", kTopic}}},
      {"a file found nowhere is named where the project folder holds it",
       "[OPTIONS]\nROOT=r\n[FILES]\nmissing.rtf\n",
       {{"proj/r/other.rtf", kTopic}},
       "1 file: 0 to repair, 0 clean, 1 failing; 0 topics.\n"
       "quenlow-cli: missing.rtf: Cannot open file proj" + kSep + "missing.rtf (No such file or directory).\n",
       "quenlow-cli: missing.rtf: Cannot open file proj" + kSep + "missing.rtf (No such file or directory).\n",
       {}},
      {"one file under two roots that meet on disk is repaired once",
       "[OPTIONS]\nROOT=..\\src,..\\src\\.\n[FILES]\na.rtf\n.\\a.rtf\n",
       {{"src/a.rtf", kTopic}},
       "a.rtf: 1 occurrence to repair; 1 topic\n.\\a.rtf: clean; 1 topic\n2 files: 1 to repair, 1 clean; 2 topics.\n",
       "a.rtf: 1 occurrence repaired, backup made; 1 topic\n"
       ".\\a.rtf: 0 occurrences repaired, backup made by its earlier listing; 1 topic\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made; 2 topics.\n",
       {{"src/a.rtf", kRepaired}, {"src/a.rtk", kTopic}}},
#ifndef _WIN32
      {"Windows-1252 names of a file and of a root folder, and a UTF-8 name under that folder",
       "[OPTIONS]\nROOT=\xC4rger\n[FILES]\n\xDC" "bersicht.rtf\ncaf\xC3\xA9.rtf\n",
       {{"proj/\xC3\x84rger/\xC3\x9C" "bersicht.rtf", kTopic}, {"proj/\xC3\x84rger/caf\xC3\xA9.rtf", kOther}},
       "\xDC" "bersicht.rtf: 1 occurrence to repair; 1 topic\ncaf\xC3\xA9.rtf: 1 occurrence to repair; 0 topics\n"
       "2 files: 2 to repair, 0 clean; 1 topic.\n",
       "\xDC" "bersicht.rtf: 1 occurrence repaired, backup made; 1 topic\n"
       "caf\xC3\xA9.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "All done! 2 files, 2 occurrences repaired, 2 backups made; 1 topic.\n",
       {{"proj/\xC3\x84rger/\xC3\x9C" "bersicht.rtf", kRepaired}}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir check;
    TempDir one;
    TempDir many;
    for (const TempDir* dir : {&check, &one, &many}) {
      std::string project = c.project;
      if (const std::size_t at = project.find('@'); at != std::string::npos) project.replace(at, 1, dir->path());
      dir->Write("proj/p.hpj", project);
      for (const auto& [path, content] : c.files) dir->Write(path, content);
    }
    const CliOutcome checked = RunOnProj(check, {"--check", "--jobs", "2"});
    EXPECT_EQ(checked.out + checked.err, c.check);
    for (const auto& [path, content] : c.files) EXPECT_EQ(ReadBytes(check / path), content) << "--check wrote";
    const CliOutcome repairedOne = RunOnProj(one, {"--jobs", "1"});
    EXPECT_EQ(repairedOne.out + repairedOne.err, c.repair) << "one at a time";
    const CliOutcome repairedMany = RunOnProj(many, {"--jobs", "2"});
    EXPECT_EQ(repairedMany.out + repairedMany.err, c.repair) << "two at a time";
    EXPECT_EQ(repairedMany.status, repairedOne.status);
    for (const auto& [path, content] : c.after) {
      for (const TempDir* dir : {&one, &many}) {
        if (content.empty()) {
          EXPECT_FALSE(quenlow::testing::Exists(*dir / path)) << path;
        } else {
          EXPECT_EQ(ReadBytes(*dir / path), content) << path;
        }
      }
    }
  }
}

#ifndef _WIN32
// A ROOT folder that the user may not search cannot say whether it holds the file: the lookup goes
// on to the next folder, as for a missing one (root may search anything, so the run drops to nobody).
TEST(Roots, AFolderThatMayNotBeSearchedIsPassedOver) {
  TempDir dir;
  dir.Write("proj/p.hpj", "[OPTIONS]\nROOT=closed,open\n[FILES]\na.rtf\n");
  dir.Write("proj/closed/other.rtf", "");
  dir.Write("proj/open/a.rtf", kTopic);
  for (const char* folder : {"", "proj", "proj/open"}) ASSERT_EQ(::chmod((dir / folder).c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "proj/open/a.rtf").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "proj/closed").c_str(), 0), 0);
  const bool root = ::geteuid() == 0;
  const CliOutcome run = quenlow::testing::RunCli({"-q", dir / "proj/p.hpj"}, [root] {
    return !root || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
  });
  ::chmod((dir / "proj/closed").c_str(), 0755);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadBytes(dir / "proj/open/a.rtf"), kRepaired);
}
#endif

TEST(Roots, ListStillPrintsTheEntriesAsWritten) {
  TempDir dir;
  dir.Write("proj/p.hpj", "[OPTIONS]\nROOT=..\\src\n[FILES]\na.rtf\n.\\rtf\\b.rtf ; x\n");
  dir.Write("src/a.rtf", kTopic);
  const CliOutcome listed = RunOnProj(dir, {"--list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "a.rtf\n.\\rtf\\b.rtf ; x\n");
}

}  // namespace
