// Listed names that meet on disk (one file under two spellings or two code pages, hard and symbolic
// links, a backup found in another letter case, one file listed twice): --check, a repair one file
// at a time and a repair with several jobs must each say what the repair does, in the same words.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenlow::testing::CliOutcome;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

CliOutcome RunIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("p.hpj");
  CliOutcome outcome = quenlow::testing::RunCli(args, [&] { return ::chdir(dir.path().c_str()) == 0; });
  for (std::string* text : {&outcome.out, &outcome.err}) {
    for (std::size_t at; (at = text->find(dir.path())) != std::string::npos;) text->replace(at, dir.path().size(), "");
  }
  return outcome;
}

void WriteProject(const TempDir& dir, const std::vector<std::string>& listed) {
  std::string project = "[FILES]\r\n";
  for (const std::string& name : listed) project += name + "\r\n";
  dir.Write("p.hpj", project);
}

void Link(const TempDir& dir, const std::string& from, const std::string& to) {
#ifdef _WIN32
  ASSERT_TRUE(::CreateHardLinkA((dir / to).c_str(), (dir / from).c_str(), nullptr));
#else
  fs::create_hard_link(dir / from, dir / to);
#endif
}

// The backup of "B.RTF" when "b.rtk" is there: found in its letter case where names are told apart
// by case; as written on Windows, whose file systems find it in any case.
#ifdef _WIN32
const std::string kSecondBackup = "B.rtk";
#else
const std::string kSecondBackup = "b.rtk";
#endif

const std::string kOne = "{\\*\\footnote a}";  // one occurrence
const std::string kTwo = "{\\*\\footnote b}{\\*\\footnote c}";

struct Case {
  const char* name;
  std::function<void(const TempDir&)> make;
  std::vector<std::string> listed;
  std::string check;     // --check's stdout and stderr
  std::string repair;    // the repair's stdout and stderr, one job or several
  std::vector<std::pair<std::string, std::string>> files;  // afterwards: name, content ("" : no such entry)
};

TEST(Plan, NamesThatMeetOnDiskAreReportedAsTheRepairTreatsThem) {
  std::vector<Case> cases = {
      {"one file listed twice is repaired once",
       [](const TempDir& dir) { dir.Write("a.rtf", kOne); },
       {"a.rtf", ".\\a.rtf"},
       "a.rtf: 1 occurrence to repair; 0 topics\n.\\a.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "a.rtf: 1 occurrence repaired, backup made; 0 topics\n.\\a.rtf: 0 occurrences repaired, backup kept from an earlier run; 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made; 0 topics.\n",
       {{"a.rtk", kOne}}},
      {"hard-linked files each keep their own backup",
       [](const TempDir& dir) {
         dir.Write("a.rtf", kOne);
         Link(dir, "a.rtf", "b.rtf");
       },
       {"a.rtf", "b.rtf"},
       "a.rtf: 1 occurrence to repair; 0 topics\nb.rtf: 1 occurrence to repair; 0 topics\n2 files: 2 to repair, 0 clean; 0 topics.\n",
       "a.rtf: 1 occurrence repaired, backup made; 0 topics\nb.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "All done! 2 files, 2 occurrences repaired, 2 backups made; 0 topics.\n",
       {{"a.rtk", kOne}, {"b.rtk", kOne}, {"b.rtf", "{\\footnote a}"}}},
      {"two existing backups that are one file belong to the first listed",
       [](const TempDir& dir) {
         dir.Write("a.rtf", kOne);
         dir.Write("b.rtf", kTwo);
         dir.Write("a.rtk", "old");
         Link(dir, "a.rtk", "b.rtk");
       },
       {"a.rtf", "B.RTF"},
       "a.rtf: 1 occurrence to repair; 0 topics\nB.RTF: 2 occurrences to repair; 0 topics\n2 files: 2 to repair, 0 clean; 0 topics.\n"
       "quenlow-cli: warning: B.RTF: a repair would leave no backup of the original: " + kSecondBackup +
           " is the backup of a.rtf, listed before it.\n",
       "a.rtf: 1 occurrence repaired, backup kept from an earlier run; 0 topics\n"
       "B.RTF: 2 occurrences repaired, no backup of the original (see the warning); 0 topics\n"
       "All done! 2 files, 3 occurrences repaired, 0 backups made; 0 topics.\n"
       "quenlow-cli: warning: B.RTF: no backup of the original exists: " + kSecondBackup +
           " is the backup of a.rtf, listed before it.\n",
       {{"b.rtk", "old"}}},
      {"a shared backup is named alike however the later name is written",
       [](const TempDir& dir) {
         dir.Write("ch1.rtf", kOne);
         dir.Write("ch1.txt", kTwo);
       },
       {"ch1.rtf", ".\\ch1.txt"},
       "ch1.rtf: 1 occurrence to repair; 0 topics\n.\\ch1.txt: 2 occurrences to repair; 0 topics\n2 files: 2 to repair, 0 clean; 0 topics.\n"
       "quenlow-cli: warning: .\\ch1.txt: a repair would leave no backup of the original: ch1.rtk is the backup of "
       "ch1.rtf, listed before it.\n",
       "ch1.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       ".\\ch1.txt: 2 occurrences repaired, no backup of the original (see the warning); 0 topics\n"
       "All done! 2 files, 3 occurrences repaired, 1 backup made; 0 topics.\n"
       "quenlow-cli: warning: .\\ch1.txt: no backup of the original exists: ch1.rtk is the backup of ch1.rtf, listed "
       "before it.\n",
       {{"ch1.rtk", kOne}}},
#ifndef _WIN32
      {"a backup in another letter case is the backup, not a second one",
       [](const TempDir& dir) {
         dir.Write("CH1.txt", kOne);
         dir.Write("ch1.rtk", "old");
       },
       {"CH1.txt", "Ch1.RTK"},
       "CH1.txt: 1 occurrence to repair; 0 topics\nCh1.RTK: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "CH1.txt: 1 occurrence repaired, backup kept from an earlier run; 0 topics\n"
       "Ch1.RTK: 0 occurrences repaired, repaired in place (a .rtk file is its own backup); 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 0 backups made; 0 topics.\n",
       {{"ch1.rtk", "old"}, {"CH1.rtk", ""}}},
      {"a Windows-1252 name and a UTF-8 name of one file are one file",
       [](const TempDir& dir) { dir.Write("\xC3\x9C" "bersicht.rtf", kOne); },
       {"\xDC" "bersicht.rtf", "\xC3\x9C" "bersicht.rtf"},
       "\xDC" "bersicht.rtf: 1 occurrence to repair; 0 topics\n\xC3\x9C" "bersicht.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "\xDC" "bersicht.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "\xC3\x9C" "bersicht.rtf: 0 occurrences repaired, backup kept from an earlier run; 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made; 0 topics.\n",
       {{"\xC3\x9C" "bersicht.rtk", kOne}}},
      {"a Windows-1252 name and a UTF-8 name that share a backup",
       [](const TempDir& dir) {
         dir.Write("\xC3\x9C" "bersicht.rtf", kOne + std::string(std::size_t{9} << 20, ' '));  // read in pieces
         dir.Write("\xC3\x9C" "bersicht.txt", kTwo);
       },
       {"\xDC" "bersicht.rtf", "\xC3\x9C" "bersicht.txt"},
       "\xDC" "bersicht.rtf: 1 occurrence to repair; 0 topics\n\xC3\x9C" "bersicht.txt: 2 occurrences to repair; 0 topics\n"
       "2 files: 2 to repair, 0 clean; 0 topics.\n"
       "quenlow-cli: warning: \xC3\x9C" "bersicht.txt: a repair would leave no backup of the original: \xC3\x9C"
       "bersicht.rtk is the backup of \xC3\x9C" "bersicht.rtf, listed before it.\n",
       "\xDC" "bersicht.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "\xC3\x9C" "bersicht.txt: 2 occurrences repaired, no backup of the original (see the warning); 0 topics\n"
       "All done! 2 files, 3 occurrences repaired, 1 backup made; 0 topics.\n"
       "quenlow-cli: warning: \xC3\x9C" "bersicht.txt: no backup of the original exists: \xC3\x9C"
       "bersicht.rtk is the backup of \xC3\x9C" "bersicht.rtf, listed before it.\n",
       {{"\xC3\x9C" "bersicht.rtk", kOne + std::string(std::size_t{9} << 20, ' ')}}},
      {"a symbolic link listed before the file it leads to",
       [](const TempDir& dir) {
         dir.Write("t.rtf", kOne);
         fs::create_symlink("t.rtf", dir / "l.rtf");
       },
       {"l.rtf", "t.rtf"},
       "l.rtf: 1 occurrence to repair; 0 topics\nt.rtf: 1 occurrence to repair; 0 topics\n2 files: 2 to repair, 0 clean; 0 topics.\n",
       "l.rtf: 1 occurrence repaired, backup made; 0 topics\nt.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "All done! 2 files, 2 occurrences repaired, 2 backups made; 0 topics.\n",
       {{"l.rtk", kOne}, {"t.rtk", kOne}}},
#else
      {"a name with a dot at its end is the name without it",
       [](const TempDir& dir) { dir.Write("a.rtf", kOne); },
       {"a.rtf.", "a.rtf"},
       "a.rtf.: 1 occurrence to repair; 0 topics\na.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "a.rtf.: 1 occurrence repaired, backup made; 0 topics\na.rtf: 0 occurrences repaired, backup kept from an earlier run; 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made; 0 topics.\n",
       {{"a.rtf.rtk", kOne}, {"a.rtk", ""}}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir check;
    TempDir one;
    TempDir many;
    for (const TempDir* dir : {&check, &one, &many}) {
      c.make(*dir);
      WriteProject(*dir, c.listed);
    }
    const CliOutcome checked = RunIn(check, {"--check", "--jobs", "2"});
    EXPECT_EQ(checked.out + checked.err, c.check);
    const CliOutcome repairedOne = RunIn(one, {"--jobs", "1"});
    EXPECT_EQ(repairedOne.out + repairedOne.err, c.repair) << "one at a time";
    EXPECT_EQ(repairedOne.status, 0);
    const CliOutcome repairedMany = RunIn(many, {"--jobs", "2"});
    EXPECT_EQ(repairedMany.out + repairedMany.err, c.repair) << "two at a time";
    for (const auto& [name, content] : c.files) {
      for (const TempDir* dir : {&one, &many}) {
        if (content.empty()) {
          EXPECT_FALSE(quenlow::testing::Exists(*dir / name)) << name;
        } else {
          EXPECT_EQ(ReadBytes(*dir / name), content) << name;
        }
      }
    }
  }
}

#ifndef _WIN32
// Each entry waits for the last earlier entry of what it touches, not for copies of all before it:
// one file listed thousands of times takes memory in proportion to the list.
TEST(Plan, OneFileListedThousandsOfTimesNeedsLittleMemory) {
  TempDir dir;
  dir.Write("a.rtf", kOne);
  WriteProject(dir, std::vector<std::string>(5000, "a.rtf"));
  for (const std::vector<std::string>& mode : {std::vector<std::string>{"--check"}, std::vector<std::string>{}}) {
    std::vector<std::string> args = mode;
    for (const char* arg : {"--quiet", "--jobs", "16"}) args.push_back(arg);
    const CliOutcome outcome = RunIn(dir, args);
    EXPECT_TRUE(outcome.exited) << outcome.err;
    EXPECT_EQ(outcome.status, mode.empty() ? 0 : 1) << outcome.err;
  }
  // The largest of the two runs (a test program's children are these alone), in KiB; a few MiB
  // without sanitizers.
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at the peak";
  EXPECT_EQ(ReadBytes(dir / "a.rtf"), "{\\footnote a}");
}
#endif

}  // namespace
