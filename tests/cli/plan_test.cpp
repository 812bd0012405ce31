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

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/projects.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenlow::testing::CliOutcome;
using quenlow::testing::ReadBytes;
using quenlow::testing::RunIn;
using quenlow::testing::WriteProject;
using quenlow::testing::TempDir;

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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> NamesThatMeet() {
  std::vector<Case> cases = {
      {"one file listed twice is repaired once",
       [](const TempDir& dir) { dir.Write("a.rtf", kOne); },
       {"a.rtf", ".\\a.rtf"},
       "a.rtf: 1 occurrence to repair; 0 topics\n.\\a.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "a.rtf: 1 occurrence repaired, backup made; 0 topics\n.\\a.rtf: 0 occurrences repaired, backup made by its earlier listing; 0 topics\n"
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
       "CH1.txt: 1 occurrence to repair; 0 topics\nCh1.RTK: the backup of CH1.txt, left as it is\n"
       "2 files: 1 to repair, 0 clean, 1 listed backup left as it is; 0 topics.\n",
       "CH1.txt: 1 occurrence repaired, backup kept from an earlier run; 0 topics\n"
       "Ch1.RTK: the backup of CH1.txt, left as it is\n"
       "All done! 2 files, 1 occurrence repaired, 0 backups made, 1 listed backup left as it is; 0 topics.\n",
       {{"ch1.rtk", "old"}, {"CH1.rtk", ""}}},
      {"a Windows-1252 name and a UTF-8 name of one file are one file",
       [](const TempDir& dir) { dir.Write("\xC3\x9C" "bersicht.rtf", kOne); },
       {"\xDC" "bersicht.rtf", "\xC3\x9C" "bersicht.rtf"},
       "\xDC" "bersicht.rtf: 1 occurrence to repair; 0 topics\n\xC3\x9C" "bersicht.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "\xDC" "bersicht.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "\xC3\x9C" "bersicht.rtf: 0 occurrences repaired, backup made by its earlier listing; 0 topics\n"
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
       "l.rtf: a link to t.rtf, which is listed too, left as it is\nt.rtf: 1 occurrence to repair; 0 topics\n"
       "2 files: 1 to repair, 0 clean, 1 link to a listed file left as it is; 0 topics.\n",
       "l.rtf: a link to t.rtf, which is listed too, left as it is\nt.rtf: 1 occurrence repaired, backup made; 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made, 1 link to a listed file left as it is; 0 topics.\n",
       {{"l.rtf", "{\\footnote a}"}, {"l.rtk", ""}, {"t.rtk", kOne}}},
#else
      {"a name with a dot at its end is the name without it",
       [](const TempDir& dir) { dir.Write("a.rtf", kOne); },
       {"a.rtf.", "a.rtf"},
       "a.rtf.: 1 occurrence to repair; 0 topics\na.rtf: clean; 0 topics\n2 files: 1 to repair, 1 clean; 0 topics.\n",
       "a.rtf.: 1 occurrence repaired, backup made; 0 topics\na.rtf: 0 occurrences repaired, backup made by its earlier listing; 0 topics\n"
       "All done! 2 files, 1 occurrence repaired, 1 backup made; 0 topics.\n",
       {{"a.rtf.rtk", kOne}, {"a.rtk", ""}}},
#endif
  };
  return cases;
}

class NamesThatMeetOnDisk : public ::testing::TestWithParam<Case> {};

// Each case in three copies of its folder: one for --check, one for the repair one file at a time,
// one for the repair with two jobs.
TEST_P(NamesThatMeetOnDisk, AreReportedAsTheRepairTreatsThem) {
  const Case& c = GetParam();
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

// Each test is named after its case: "one file listed twice" is OneFileListedTwice.
std::string TestName(const ::testing::TestParamInfo<Case>& param) {
  std::string name;
  bool start = true;
  for (const char* c = param.param.name; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
      start = true;
      continue;
    }
    name += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    start = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Plan, NamesThatMeetOnDisk, ::testing::ValuesIn(NamesThatMeet()), TestName);

// What every name under "folder" is: a file's bytes, a link's target, or a folder.
std::map<std::string, std::string> Entries(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = item.path().lexically_relative(folder).generic_string();
    const fs::file_status status = fs::symlink_status(item.path());
    entries[name] = fs::is_symlink(status)     ? "link to " + fs::read_symlink(item.path()).generic_string()
                    : fs::is_directory(status) ? std::string("folder")
                                               : "file " + ReadBytes(item.path().string());
  }
  return entries;
}

// What the name "name" under "folder" reads: a link is followed, and said to be one.
std::string Reads(const std::string& folder, const std::string& name) {
  const fs::path path = fs::path(folder) / name;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return "nothing";
  std::string what = fs::is_symlink(status) ? "link to " + fs::read_symlink(path).generic_string() + ": " : "";
  return what + (fs::is_regular_file(fs::status(path, error)) ? ReadBytes(path.string()) : std::string("no file"));
}

struct RoundTrip {
  const char* name;
  std::function<void(const TempDir&)> make;
  std::string project;
  std::vector<std::string> options;
  // The names, under the test folder, whose content a repair and then --restore must give back, a
  // link as a link to the same target.
  std::vector<std::string> kept;
  // The names that the repair must leave exactly as they were.
  std::vector<std::string> untouched;
};

// A repair (with any options) is a fixed point: --check then finds nothing to repair and a second
// repair changes nothing; and --restore afterwards gives each name that kept a backup back what it
// read before, a link as the link it was, losing no original.
TEST(Plan, ARepairThenARestoreGiveBackWhatEveryListedNameRead) {
  const std::string one = "#{\\*\\footnote a}";
  const std::string clean = "#{\\footnote c}";
  const std::vector<RoundTrip> cases = {
      {"--skip-clean: a clean file's backup name is never made from a later file of the same stem",
       [&](const TempDir& dir) {
         dir.Write("ch1.rtf", clean);
         dir.Write("ch1.txt", one);
       },
       "[FILES]\r\nch1.rtf\r\nch1.txt\r\n", {"--skip-clean"}, {"ch1.rtf"}, {"ch1.rtf", "ch1.rtk"}},
      {"a backup listed after its file is left as it is", [&](const TempDir& dir) { dir.Write("a.rtf", one); },
       "[FILES]\r\na.rtf\r\na.rtk\r\n", {}, {"a.rtf", "a.rtk"}, {}},
      {"a backup listed before its file is left as it is",
       [&](const TempDir& dir) {
         dir.Write("a.rtf", one);
         dir.Write("a.rtk", one);  // as a run killed after the backup leaves it
       },
       "[FILES]\r\na.rtk\r\na.rtf\r\n", {}, {"a.rtf"}, {"a.rtk"}},
      {"a backup made in the first ROOT folder is the listed one, not a file of that name in the second",
       [&](const TempDir& dir) {
         dir.Write("r1/a.rtf", one);
         dir.Write("r2/a.rtk", "{\\*\\footnote unrelated}");
       },
       "[OPTIONS]\r\nROOT=r1,r2\r\n[FILES]\r\na.rtf\r\na.rtk\r\n", {}, {"r1/a.rtf", "r1/a.rtk"}, {"r2/a.rtk"}},
      {"a ROOT folder in another letter case holds the backup of its file",
       [&](const TempDir& dir) { dir.Write("sub/a.rtf", one); },
       "[OPTIONS]\r\nROOT=suB\r\n[FILES]\r\na.rtf\r\na.rtk\r\n", {}, {"sub/a.rtf", "sub/a.rtk"}, {}},
#ifndef _WIN32
      {"a symbolic link listed after the file it leads to",
       [&](const TempDir& dir) {
         dir.Write("a.rtf", one);
         fs::create_symlink("a.rtf", dir / "s.rtf");
       },
       "[FILES]\r\na.rtf\r\ns.rtf\r\n", {}, {"a.rtf", "s.rtf"}, {}},
      {"a symbolic link listed before the file it leads to",
       [&](const TempDir& dir) {
         dir.Write("a.rtf", one);
         fs::create_symlink("a.rtf", dir / "s.rtf");
       },
       "[FILES]\r\ns.rtf\r\na.rtf\r\n", {}, {"a.rtf", "s.rtf"}, {}},
      {"a ROOT folder that cannot be searched is passed over",
       [&](const TempDir& dir) {
         dir.Write("r2/a.rtf", one);
         fs::create_symlink("loop", dir / "loop");
       },
       "[OPTIONS]\r\nROOT=loop,r2\r\n[FILES]\r\na.rtf\r\n", {}, {"r2/a.rtf"}, {}},
#endif
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    dir.Write("p.hpj", c.project);
    const auto before = Entries(dir.path());
    std::map<std::string, std::string> read;
    for (const std::string& name : c.kept) read[name] = Reads(dir.path(), name);
    std::vector<std::string> args = c.options;
    args.push_back("-q");
    const CliOutcome repaired = RunIn(dir, args);
    ASSERT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    const auto after = Entries(dir.path());
    auto entry = [](const std::map<std::string, std::string>& entries, const std::string& name) {
      const auto it = entries.find(name);
      return it == entries.end() ? std::string("nothing") : it->second;
    };
    for (const std::string& name : c.untouched) EXPECT_EQ(entry(after, name), entry(before, name)) << name << " was changed";
    std::vector<std::string> check = {"--check"};
    check.insert(check.end(), c.options.begin(), c.options.end());
    const CliOutcome checked = RunIn(dir, check);
    EXPECT_EQ(checked.status, 0) << "--check after a repair:\n" << checked.out << checked.err;
    const CliOutcome again = RunIn(dir, args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(Entries(dir.path()), after) << "a second repair changed files";
    const CliOutcome restored = RunIn(dir, {"--restore", "-q"});
    EXPECT_EQ(restored.status, 0) << restored.out << restored.err;
    for (const auto& [name, content] : read) EXPECT_EQ(Reads(dir.path(), name), content) << name;
  }
}

#ifndef _WIN32
// A listed link to a file that is not listed gives way to a regular file with the repaired content;
// its backup is that file as the link read it, which --restore puts back with the same bytes.
TEST(Plan, ALinkToAFileThatIsNotListedComesBackWithItsBytes) {
  TempDir dir;
  dir.Write("t/a.rtf", "#{\\*\\footnote a}");
  fs::create_symlink("t/a.rtf", dir / "s.rtf");
  dir.Write("p.hpj", "[FILES]\r\ns.rtf\r\n");
  ASSERT_EQ(RunIn(dir, {"-q"}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "s.rtf")));
  EXPECT_EQ(ReadBytes(dir / "s.rtf"), "#{\\footnote a}");
  EXPECT_EQ(ReadBytes(dir / "t/a.rtf"), "#{\\*\\footnote a}");
  ASSERT_EQ(RunIn(dir, {"--restore", "-q"}).status, 0);
  EXPECT_EQ(ReadBytes(dir / "s.rtf"), "#{\\*\\footnote a}");
  EXPECT_FALSE(quenlow::testing::Exists(dir / "s.rtk"));
}
#endif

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
