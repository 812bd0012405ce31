// quenlow-cli --jobs: several files repaired at once must give what repairing them one after another
// in list order gives (the output, the exit status and every file and backup), also when listed
// names lead to the same file or the same backup, and a failure must stop the run as described.
// --check with several files at once must give the lines and status of one at a time.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/projects.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenlow::testing::CliOutcome;
using quenlow::testing::Exists;
using quenlow::testing::ReadBytes;
using quenlow::testing::Snapshot;
using quenlow::testing::TempDir;

CliOutcome Cli(const std::vector<std::string>& args, const std::string& cwd) {
  return quenlow::testing::RunCli(args, [&cwd] { return ::chdir(cwd.c_str()) == 0; });
}

// A source file whose repair, applied twice, differs from the repair applied once: two listed names
// of one file repaired at the same time would both start from the untouched bytes.
std::string Content(std::size_t i) {
  std::string text = "{\\rtf1 file " + std::to_string(i) + "\r\n";
  for (std::size_t k = 0; k < 50 + 40 * (i % 7); ++k) text += "{\\*\\*\\footnote x}{\\*\\FOOTNOTE y} text\\par\r\n";
  return text + "}";
}

void WriteJobsProject(const TempDir& dir, const std::vector<std::string>& listed) {
  quenlow::testing::WriteProject(dir, listed, "project.hpj", "[OPTIONS]\r\nTITLE=Jobs\r\n\r\n");
}

// The same folder twice: one for the run one file at a time, one for the run with many jobs.
struct Twins {
  TempDir one;
  TempDir many;
  template <typename Make>
  explicit Twins(Make make) {
    make(one);
    make(many);
  }
};

// "text" with the folder "dir" taken out of the paths it names.
std::string WithoutDir(const std::string& text, const TempDir& dir) {
  return quenlow::testing::Folderless(text, dir.path(), "<dir>/");
}

// Runs both twins (--jobs 1 and --jobs 16, after "mode" such as --check) "runs" times over and
// expects the same in each.
void ExpectLikeOneAtATime(Twins& twins, int runs, const std::vector<std::string>& mode = {}) {
  std::vector<std::string> oneArgs = mode;
  std::vector<std::string> manyArgs = mode;
  for (const char* arg : {"--jobs", "1", "project.hpj"}) oneArgs.push_back(arg);
  for (const char* arg : {"--jobs", "16", "project.hpj"}) manyArgs.push_back(arg);
  for (int run = 0; run < runs; ++run) {
    const CliOutcome one = Cli(oneArgs, twins.one.path());
    const CliOutcome many = Cli(manyArgs, twins.many.path());
    ASSERT_TRUE(one.exited && many.exited);
    EXPECT_EQ(many.status, one.status) << "run " << run;
    EXPECT_EQ(WithoutDir(many.out, twins.many), WithoutDir(one.out, twins.one)) << "run " << run;
    EXPECT_EQ(WithoutDir(many.err, twins.many), WithoutDir(one.err, twins.one)) << "run " << run;
    ASSERT_EQ(Snapshot(twins.many.path()), Snapshot(twins.one.path())) << "run " << run;
  }
}

TEST(Jobs, ManyFilesGiveTheLinesAndFilesOfOneAtATime) {
  Twins twins([](const TempDir& dir) {
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < 120; ++i) {
      const std::string name = "topic" + std::to_string(i) + ".rtf";
      dir.Write(name, Content(i));
      listed.push_back(name);
    }
    WriteJobsProject(dir, listed);
  });
  ExpectLikeOneAtATime(twins, 2);  // the first run makes the backups, the second keeps them
}

// Listed names that share a file on disk, each group repeated so that, run at once, its members
// would overlap: one file under two spellings, through a link and through "..", two files that
// share one backup path, and a backup listed after its file (made by the earlier repair, then
// repaired in place as its own backup).
TEST(Jobs, NamesThatShareAFileAreRepairedInListOrder) {
  Twins twins([](const TempDir& dir) {
    std::vector<std::string> listed;
    for (int g = 0; g < 12; ++g) {
      const std::string n = std::to_string(g);
      dir.Write("case" + n + ".rtf", Content(1));
      dir.Write("link" + n + ".rtf", Content(2));
#ifdef _WIN32
      // Windows lets only administrators make symbolic links: a hard link names the file twice.
      ASSERT_TRUE(::CreateHardLinkA((dir / ("alias" + n + ".rtf")).c_str(), (dir / ("link" + n + ".rtf")).c_str(),
                                    nullptr));
#else
      fs::create_symlink("link" + n + ".rtf", dir / ("alias" + n + ".rtf"));
#endif
      dir.Write("dots" + n + ".rtf", Content(3));
      fs::create_directory(dir / ("sub" + n));
      dir.Write("ch" + n + ".rtf", Content(4));
      dir.Write("ch" + n + ".txt", Content(5));
      dir.Write("own" + n + ".rtf", Content(6));
      for (const std::string& name : {"case" + n + ".rtf", "CASE" + n + ".RTF", "link" + n + ".rtf",
                                      "alias" + n + ".rtf", "dots" + n + ".rtf",
                                      "sub" + n + "/../dots" + n + ".rtf", "ch" + n + ".rtf",
                                      "ch" + n + ".txt", "own" + n + ".rtf", "own" + n + ".rtk"}) {
        listed.push_back(name);
      }
    }
    WriteJobsProject(dir, listed);
  });
  // A check predicts the backups of the repair (shared, made, in place) and then of the next one.
  ExpectLikeOneAtATime(twins, 1, {"--check"});
  ExpectLikeOneAtATime(twins, 3);
  ExpectLikeOneAtATime(twins, 1, {"--check"});
}

// A check goes on past files that fail (missing, a folder by the listed name), each reported at its
// turn among the lines of the others, whatever finishes first.
TEST(Jobs, ACheckReportsFailuresInListOrderAndGoesOn) {
  Twins twins([](const TempDir& dir) {
    std::vector<std::string> listed;
    for (std::size_t i = 0; i < 90; ++i) {
      const std::string name = "topic" + std::to_string(i) + ".rtf";
      if (i % 9 == 4) {
        fs::create_directory(dir / name);
      } else if (i % 9 != 7) {
        dir.Write(name, i % 3 == 0 ? "{\\rtf1 clean}" : Content(i));
      }
      listed.push_back(name);
    }
    WriteJobsProject(dir, listed);
  });
  ExpectLikeOneAtATime(twins, 2, {"--check"});
  const CliOutcome quiet = Cli({"--check", "-q", "-j16", "project.hpj"}, twins.many.path());
  EXPECT_EQ(quiet.status, 2);
  EXPECT_EQ(quiet.out, "");
  std::size_t failures = 0;
  for (std::size_t at = 0; (at = quiet.err.find("quenlow-cli: topic", at)) != std::string::npos; ++at) ++failures;
  EXPECT_EQ(failures, 20u) << quiet.err;
}

// A failure part-way: every file before it is repaired, with its line; a file after it is either
// repaired and has its line, or untouched; the failure reported is the first in list order, even
// where a later one fails too; no "All done!"; exit status 2.
TEST(Jobs, AFailureStopsTheRunAndTheFirstInListOrderIsReported) {
  TempDir dir;
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < 60; ++i) {
    const std::string name = "topic" + std::to_string(i) + ".rtf";
    if (i != 20 && i != 30) dir.Write(name, Content(i));  // 20 and 30 are missing
    listed.push_back(name);
  }
  WriteJobsProject(dir, listed);
  const CliOutcome run = Cli({"--jobs", "8", "project.hpj"}, dir.path());
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quenlow-cli: topic20.rtf: Cannot open file " + dir.path() + "topic20.rtf (" +
                        std::strerror(ENOENT) + ").\n");
  EXPECT_EQ(run.out.find("All done!"), std::string::npos);

  std::string expected;  // the lines of the files before the failure, in list order, come first
  for (std::size_t i = 0; i < 20; ++i)
    expected += listed[i] + ": " + std::to_string(2 * (50 + 40 * (i % 7))) + " occurrences repaired, backup made; 0 topics\n";
  ASSERT_EQ(run.out.substr(0, expected.size()), expected);
  std::string rest = run.out.substr(expected.size());
  for (std::size_t i = 0; i < 60; ++i) {
    if (i == 20 || i == 30) continue;
    const std::string line = listed[i] + ": ";
    const bool hasLine = i < 20 || rest.starts_with(line);
    if (i > 20 && hasLine) rest = rest.substr(rest.find('\n') + 1);
    EXPECT_EQ(Exists(dir / ("topic" + std::to_string(i) + ".rtk")), hasLine) << listed[i];
    EXPECT_EQ(ReadBytes(dir / listed[i]) == Content(i), !hasLine) << listed[i];
  }
  EXPECT_EQ(rest, "") << "lines out of list order";
}

// With --json the file objects come in list order also when the first file fails and the files
// after it finish first: the failed file's object at its turn, then those repaired after it.
TEST(Jobs, JsonObjectsComeInListOrderAfterAFailure) {
  TempDir dir;
  std::vector<std::string> listed = {"missing.rtf"};
  for (std::size_t i = 1; i < 23; ++i) {
    listed.push_back("topic" + std::to_string(i) + ".rtf");
    dir.Write(listed.back(), Content(i));
  }
  WriteJobsProject(dir, listed);
  for (int run = 0; run < 5; ++run) {
    const CliOutcome repair = Cli({"--json", "-j16", "project.hpj"}, dir.path());
    ASSERT_TRUE(repair.exited);
    EXPECT_EQ(repair.status, 2);
    std::vector<std::size_t> entries;
    for (std::size_t at = 0; (at = repair.out.find("\"type\":\"file\"", at)) != std::string::npos; ++at) {
      const std::size_t entry = repair.out.find("\"entry\":", at) + 8;
      entries.push_back(std::stoul(repair.out.substr(entry)));
    }
    ASSERT_FALSE(entries.empty());
    for (std::size_t k = 0; k < entries.size(); ++k) EXPECT_EQ(entries[k], k) << "run " << run << "\n" << repair.out;
  }
}

// A restore on many jobs, and its prediction, give what one job gives, over random projects of files
// repaired, changed since, never repaired, listed twice, sharing a backup name or missing.
TEST(Jobs, RestoreGivesWhatOneAtATimeGives) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto make = [seed](bool failures) {
      return [seed, failures](const TempDir& dir) {
        std::mt19937 random(seed);
        std::vector<std::string> listed;
        std::vector<std::string> changeAfter;
        for (std::size_t i = 0; i < 150; ++i) {
          const std::string stem = "f" + std::to_string(i);
          switch (random() % (failures ? 7 : 6)) {
            case 0:  // repaired, then changed
              changeAfter.push_back(stem + ".rtf");
              [[fallthrough]];
            case 1:  // repaired
              dir.Write(stem + ".rtf", Content(i));
              listed.push_back(stem + ".rtf");
              break;
            case 2:  // listed twice
              dir.Write(stem + ".rtf", Content(i));
              listed.push_back(stem + ".rtf");
              listed.push_back("./" + stem + ".RTF");
              break;
            case 3:  // two files of one stem
              dir.Write(stem + ".rtf", Content(i));
              dir.Write(stem + ".txt", Content(i + 1));
              listed.push_back(stem + ".rtf");
              listed.push_back(stem + ".txt");
              break;
            case 4:  // its own backup
              dir.Write(stem + ".rtk", Content(i));
              listed.push_back(stem + ".rtk");
              break;
            case 5:  // repaired, its backup removed afterwards
              dir.Write(stem + ".rtf", Content(i));
              listed.push_back(stem + ".rtf");
              changeAfter.push_back(stem + ".rtk");
              break;
            default:  // gone after the repair
              dir.Write(stem + ".rtf", Content(i));
              listed.push_back(stem + ".rtf");
              changeAfter.push_back("-" + stem + ".rtf");
              break;
          }
        }
        WriteJobsProject(dir, listed);
        ASSERT_EQ(Cli({"-q", "project.hpj"}, dir.path()).status, 0);
        for (const std::string& name : changeAfter) {
          if (name.starts_with("-")) {
            fs::remove(dir / name.substr(1));
          } else if (name.ends_with(".rtk")) {
            fs::remove(dir / name);
          } else {
            dir.Write(name, ReadBytes(dir / name) + "\\par changed");
          }
        }
      };
    };
    Twins withFailures(make(true));
    ExpectLikeOneAtATime(withFailures, 1, {"--check", "--restore"});
    Twins twins(make(false));
    ExpectLikeOneAtATime(twins, 1, {"--check", "--restore"});
    ExpectLikeOneAtATime(twins, 2, {"--restore"});  // the second finds no backups left
  }
}

TEST(Jobs, RefusesANumberOutOfRange) {
  TempDir dir;
  WriteJobsProject(dir, {"a.rtf"});
  dir.Write("a.rtf", Content(0));
  // A decimal number, leading zeros allowed for every value alike.
  for (const char* jobs : {"001", "08", "0256", "0000000000000000000000002"}) {
    const CliOutcome run = Cli({"--check", "--jobs", jobs, "project.hpj"}, dir.path());
    EXPECT_EQ(run.status, 1) << jobs << ": " << run.err;
  }
  for (const char* jobs : {"0", "000", "-1", "x", "257", "0257", "", "99999", "1e2", "+4", "4 "}) {
    const CliOutcome run = Cli({"--jobs", jobs, "project.hpj"}, dir.path());
    EXPECT_EQ(run.status, 2) << jobs;
    EXPECT_NE(run.err.find("--jobs needs a number from 1 to 256"), std::string::npos) << jobs << ": " << run.err;
    EXPECT_EQ(ReadBytes(dir / "a.rtf"), Content(0));
  }
  const CliOutcome missing = Cli({"project.hpj", "--jobs"}, dir.path());
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(ReadBytes(dir / "a.rtf"), Content(0));
}

}  // namespace
