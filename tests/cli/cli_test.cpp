// quenlow-cli as a user or a build script runs it: the real binary on project folders in temporary
// directories, its output, its exit status and the files afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

using CliRun = quenlow::testing::CliOutcome;

// Runs quenlow-cli with "args" in the folder "cwd", stdout and stderr captured.
CliRun Cli(const std::vector<std::string>& args, const std::string& cwd) {
  return quenlow::testing::RunCli(args, [&cwd] { return ::chdir(cwd.c_str()) == 0; });
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(QUENLOW_EXAMPLES "/demo", dir.path(), fs::copy_options::recursive);
    for (const char* file : {"intro.rtf", "topics/using.rtf", "REFERENCE.RTF"}) originals.push_back(ReadBytes(dir / file));
  }
  TempDir dir;
  std::vector<std::string> originals;
};

TEST_F(CliTest, RepairsTheExampleProjectAndThenKeepsItsBackups) {
  CliRun run = Cli({"demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences repaired, backup made\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences repaired, backup made\n"
            "REFERENCE.RTF: 3 occurrences repaired, backup made\n"
            "All done! 3 files, 10 occurrences repaired, 3 backups made.\n");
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
  EXPECT_EQ(run.out, "Nothing to repair in 3 files.\n");

  run = Cli({dir / "demo.hpj"}, "/");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "intro.rtf: 0 occurrences repaired, backup kept from an earlier run\n"
            "topics\\using.rtf    ; how to use the demo: 0 occurrences repaired, backup kept from an earlier run\n"
            "REFERENCE.RTF: 0 occurrences repaired, backup kept from an earlier run\n"
            "All done! 3 files, 0 occurrences repaired, 0 backups made.\n");
  EXPECT_EQ(ReadBytes(dir / "intro.rtk"), originals[0]);
}

TEST_F(CliTest, CheckNamesFilesToRepairAndChangesNothing) {
  const auto before = quenlow::testing::Snapshot(dir.path());
  const CliRun run = Cli({"--check", "demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "intro.rtf: 3 occurrences to repair\n"
            "topics\\using.rtf    ; how to use the demo: 4 occurrences to repair\n"
            "REFERENCE.RTF: 3 occurrences to repair\n"
            "3 of 3 files to repair.\n");
  EXPECT_EQ(quenlow::testing::Snapshot(dir.path()), before);

  const CliRun quiet = Cli({"--check", "--quiet", "demo.hpj"}, dir.path());
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "");
}

TEST_F(CliTest, ListPrintsTheEntriesByteForByte) {
  dir.Write("odd.hpj", "[FILES]\r\n  a.rtf\r\n\xE4nderung.rtf ; \xFC\r\n;skip\r\n\tsub\\b.rtf\n[MAP]\r\nx\r\n");
  const CliRun run = Cli({"--list", "odd.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "  a.rtf\n\xE4nderung.rtf ; \xFC\n\tsub\\b.rtf\n");
  const CliRun empty = Cli({"--list", "none.hpj"}, dir.path());
  EXPECT_EQ(empty.status, 2);
}

TEST_F(CliTest, StopsAtTheFirstFailure) {
  fs::remove(dir / "topics/using.rtf");
  const CliRun run = Cli({"--quiet", "demo.hpj"}, dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "quenlow-cli: Cannot open file topics/using.rtf.\n");
  EXPECT_TRUE(fs::exists(dir / "intro.rtk")) << "the file before the failure is repaired";
  EXPECT_FALSE(fs::exists(dir / "REFERENCE.rtk")) << "the file after it is not touched";
  EXPECT_EQ(ReadBytes(dir / "REFERENCE.RTF"), originals[2]);
}

TEST_F(CliTest, FailuresAndUsageErrorsExitWithTwo) {
  dir.Write("empty.hpj", "[OPTIONS]\r\nTITLE=x\r\n");
  struct {
    std::vector<std::string> args;
    std::string firstLine;  // of stderr
  } const cases[] = {
      {{}, "quenlow-cli: no project file given."},
      {{"--frobnicate", "demo.hpj"}, "quenlow-cli: unknown option --frobnicate."},
      {{"a.hpj", "b.hpj"}, "quenlow-cli: more than one project given."},
      {{"--check", "--list", "demo.hpj"}, "quenlow-cli: --check and --list exclude each other."},
      {{"missing.hpj"}, "quenlow-cli: Cannot open file missing.hpj."},
      {{"topics"}, "quenlow-cli: Cannot open file topics."},
      {{"empty.hpj"}, "quenlow-cli: The project empty.hpj lists no files in its [FILES] section."},
      {{"--check", "empty.hpj"}, "quenlow-cli: The project empty.hpj lists no files in its [FILES] section."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstLine);
    const CliRun run = Cli(c.args, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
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

}  // namespace
