// quenlow-cli as build pipelines run it: the JSON Lines of every mode (read with a real JSON
// parser), --skip-clean, --restore, and options taken as GNU tools take them.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using quenlow::testing::CliOutcome;
using quenlow::testing::ReadBytes;
using quenlow::testing::Snapshot;
using quenlow::testing::TempDir;

CliOutcome Cli(const std::vector<std::string>& args, const std::string& cwd) {
  return quenlow::testing::RunCli(args, [&cwd] {
#ifdef _WIN32
    return ::SetCurrentDirectoryA(cwd.c_str()) != 0;
#else
    return ::chdir(cwd.c_str()) == 0;
#endif
  });
}

// "path" as the tool names it: on Windows with backslashes where the test writes '/'.
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

// Every line of "out" parsed as JSON; each must be an object, and the output must be ASCII and end
// with a line end.
std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> lines;
  EXPECT_TRUE(out.empty() || out.back() == '\n') << "the last line has no line end";
  for (const char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x80u) << "JSON Lines are ASCII";
  std::size_t begin = 0;
  while (begin < out.size()) {
    const std::size_t end = out.find('\n', begin);
    const std::string line = out.substr(begin, end - begin);
    begin = end == std::string::npos ? out.size() : end + 1;
    try {
      lines.push_back(json::parse(line));
    } catch (const json::exception& e) {
      ADD_FAILURE() << "not JSON: " << line << " (" << e.what() << ")";
      continue;
    }
    EXPECT_TRUE(lines.back().is_object()) << line;
  }
  return lines;
}

// Checks that the project and total objects of "lines" count what the file objects before them
// say, and returns the file objects.
std::vector<json> CheckCounts(const std::vector<json>& lines, int status) {
  std::vector<json> files;
  std::map<std::string, long long> project;
  std::map<std::string, long long> total;
  auto count = [](std::map<std::string, long long>& counts, const json& file) {
    ++counts["files"];
    if (file["occurrences"].is_number()) counts["occurrences"] += file["occurrences"].get<long long>();
    if (file["marks"].is_number()) counts["marks"] += file["marks"].get<long long>();
    const std::string action = file["action"];
    if (action == "repaired" && file["backup"] == "made") ++counts["backupsMade"];
    if (action == "to-repair") ++counts["toRepair"];
    if (action == "clean") ++counts["clean"];
    if (action == "restored" || action == "to-restore") ++counts["restored"];
    if (action == "no-backup") ++counts["noBackup"];
    if (action == "failed") ++counts["failing"];
  };
  auto compare = [](const std::map<std::string, long long>& counts, const json& object) {
    for (const char* key :
         {"files", "occurrences", "marks", "backupsMade", "toRepair", "clean", "restored", "noBackup", "failing"}) {
      const auto it = counts.find(key);
      EXPECT_EQ(object.at(key).get<long long>(), it == counts.end() ? 0 : it->second) << key << " in " << object;
    }
  };
  for (const json& line : lines) {
    const std::string type = line.at("type");
    if (type == "file") {
      files.push_back(line);
      count(project, line);
      count(total, line);
    } else if (type == "project") {
      compare(project, line);
      project.clear();
    } else {
      EXPECT_EQ(type, "total");
      compare(total, line);
      EXPECT_EQ(line.at("status"), status);
      EXPECT_EQ(&line, &lines.back()) << "the total comes last";
    }
  }
  EXPECT_FALSE(lines.empty() || lines.back().at("type") != "total") << "no total";
  return files;
}

const std::vector<std::string> kDemoNames = {"intro.rtf", "topics\\using.rtf    ; how to use the demo",
                                             "REFERENCE.RTF"};

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { quenlow::testing::CopyTree(QUENLOW_EXAMPLES "/demo", dir.path()); }
  TempDir dir;
};

// Every mode, in the order a pipeline would run them over the example: each line parses, the
// files come in list order with their listed names, and the counts add up.
TEST_F(ReportTest, JsonLinesInEveryMode) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string action;                 // of every file
    std::vector<int> occurrences;       // per file, or empty for null
    std::string backup;                 // of every file, or "" for null
  } const steps[] = {
      {{"--json", "--check"}, 1, "to-repair", {3, 4, 3}, "made"},
      {{"--json", "--list"}, 0, "listed", {}, ""},
      {{"--json", "-j2"}, 0, "repaired", {3, 4, 3}, "made"},
      {{"--json", "--check"}, 0, "clean", {0, 0, 0}, "kept"},
      {{"--json", "--skip-clean"}, 0, "clean", {0, 0, 0}, ""},
      {{"--json", "--check", "--restore"}, 1, "to-restore", {}, ""},
      {{"--json", "--restore"}, 0, "restored", {}, ""},
      {{"--json", "--restore"}, 0, "no-backup", {}, ""},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    SCOPED_TRACE(::testing::PrintToString(args));
    args.push_back("demo.hpj");
    const CliOutcome run = Cli(args, dir.path());
    EXPECT_EQ(run.status, step.status) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<json> lines = JsonLines(run.out);
    const std::vector<json> files = CheckCounts(lines, step.status);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < files.size(); ++i) {
      const json& file = files[i];
      EXPECT_EQ(file["project"], 0);
      EXPECT_EQ(file["entry"], i);
      EXPECT_EQ(file["name"], kDemoNames[i]);
      EXPECT_EQ(file["action"], step.action);
      if (step.occurrences.empty()) {
        EXPECT_TRUE(file["occurrences"].is_null());
      } else {
        EXPECT_EQ(file["occurrences"], step.occurrences[i]);
      }
      if (step.backup.empty()) {
        EXPECT_TRUE(file["backup"].is_null());
      } else {
        EXPECT_EQ(file["backup"], step.backup);
      }
      EXPECT_TRUE(file["failure"].is_null());
      EXPECT_TRUE(file["warning"].is_null());
      if (step.action != "listed") {
        const std::string path = file["path"];
        EXPECT_EQ(path.rfind(dir.path(), 0), 0u) << path;
      }
    }
    EXPECT_EQ(files[2]["path"].is_null() ? "" : files[2]["path"].get<std::string>(),
              step.action == "listed" ? "" : dir.path() + "REFERENCE.RTF");
    if (step.action == "no-backup") {
      EXPECT_EQ(files[0]["noBackup"], "missing");
    }
    EXPECT_EQ(lines[3]["path"], "demo.hpj");
    EXPECT_EQ(lines[4]["projects"], 1);
  }
}

// Every kind of footnote, seen and skipped, in --verbose's line per file and in the JSON of each
// file, project and total: the same counts before and after the repair.
TEST(Report, FootnotesByKind) {
  TempDir dir;
  dir.Write("p.hpj", "[FILES]\r\nkinds.rtf\r\nnone.rtf\r\nleft.rtf\r\n");
  dir.Write("kinds.rtf",
            "{\\rtf1 #{\\*\\footnote a}${\\footnote Title}K{\\*\\footnote k1;k2}K{\\footnote k3}"
            "{\\cs16\\super +}{\\footnote seq}@{\\*\\*\\footnote note} \\par}");
  dir.Write("none.rtf", "{\\rtf1 plain # $ K text\\par}");
  dir.Write("left.rtf", "{\\rtf1 #{\\*\r\n\\footnote b}A{\\footnote al}\\par}");
  const std::vector<std::string> kinds = {
      "kinds.rtf: footnotes 1 #, 1 $, 2 K, 1 +; skipped 1 @",
      "none.rtf: no footnotes",
      "left.rtf: footnotes 1 A; skipped 1 #",
  };
  auto kindLines = [](const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      if (line.find(": footnotes ") != std::string::npos || line.find(": no footnotes") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  };
  // Without --verbose the lines are as they were.
  const CliOutcome plain = Cli({"--check", "p.hpj"}, dir.path());
  EXPECT_TRUE(kindLines(plain.out).empty()) << plain.out;

  const CliOutcome run = Cli({"--check", "--json", "p.hpj"}, dir.path());
  const std::vector<json> lines = JsonLines(run.out);
  const std::vector<json> files = CheckCounts(lines, 1);
  ASSERT_EQ(files.size(), 3u);
  const json& first = files[0].at("footnotes");
  EXPECT_EQ(first.size(), 9u);
  EXPECT_EQ(first.at("K"), (json{{"seen", 2}, {"skipped", 0}}));
  EXPECT_EQ(first.at("@"), (json{{"seen", 0}, {"skipped", 1}}));
  EXPECT_EQ(first.at("#").at("seen"), files[0].at("topics"));
  EXPECT_EQ(files[2].at("footnotes").at("#"), (json{{"seen", 0}, {"skipped", 1}}));
  // The project and the total add up the files' counts, kind by kind.
  for (const json& line : lines) {
    if (line.at("type") == "file") continue;
    SCOPED_TRACE(line.dump());
    for (const char* mark : {"#", "$", "K", "A", "+", ">", "!", "*", "@"}) {
      for (const char* which : {"seen", "skipped"}) {
        long long sum = 0;
        for (const json& file : files) sum += file.at("footnotes").at(mark).at(which).get<long long>();
        EXPECT_EQ(line.at("footnotes").at(mark).at(which), sum) << mark << " " << which;
      }
    }
  }
  EXPECT_EQ(lines.back().at("footnotes").at("#"), (json{{"seen", 1}, {"skipped", 1}}));

  // --check says what the repair leaves, and the repair says it too.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check", "-v", "p.hpj"}, std::vector<std::string>{"--verbose", "-j1", "p.hpj"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CliOutcome verbose = Cli(args, dir.path());
    EXPECT_EQ(kindLines(verbose.out), kinds) << verbose.out;
  }
}

// Names are strings of their characters: UTF-8 as it is, other bytes read as the system's code
// page, with the exact bytes beside them; failures, warnings and unreadable projects are objects,
// and stderr keeps its text lines.
TEST_F(ReportTest, JsonNamesFailuresAndWarnings) {
  const std::string ansi = "\xE4nderung.rtf";             // Windows-1252
  const std::string utf8 = "caf\xC3\xA9 \"1\".rtf";         // UTF-8, with a quote
  const std::string missing = "gone\xFF.rtf";
#ifdef _WIN32
  dir.Write(ansi, "{\\*\\footnote a}");  // names on disk are ANSI bytes
  dir.Write("cafe.rtf", "{\\footnote b}");
  const std::string utf8Listed = "cafe.rtf";  // a quote is no character of Windows names
#else
  dir.Write("\xC3\xA4nderung.rtf", "{\\*\\footnote a}");  // found as Windows-1252 in UTF-8
  dir.Write(utf8, "{\\footnote b}");
  const std::string utf8Listed = utf8;
#endif
  dir.Write("ch1.rtf", "{\\*\\footnote c}");
  dir.Write("ch1.txt", "{\\*\\footnote d}");
  dir.Write("p.hpj", "[FILES]\r\n" + ansi + "\r\n" + utf8Listed + "\r\n" + missing + "\r\nch1.rtf\r\nch1.txt\r\n");
  dir.Write("empty.hpj", "[FILES]\r\n");
  const CliOutcome run = Cli({"--check", "--json", "p.hpj", "empty.hpj"}, dir.path());
  EXPECT_EQ(run.status, 2);
  const std::vector<json> lines = JsonLines(run.out);
  const std::vector<json> files = CheckCounts(lines, 2);
  ASSERT_EQ(files.size(), 5u);
  ASSERT_EQ(lines.size(), 8u);

  EXPECT_EQ(files[0]["name"], "\xC3\xA4nderung.rtf");
  EXPECT_EQ(files[0]["nameBytes"], "%E4nderung.rtf");
  EXPECT_EQ(files[0]["occurrences"], 1);
  const std::string path = files[0]["path"];
  EXPECT_EQ(path, dir.path() + "\xC3\xA4nderung.rtf");
  // On Windows the listed name is joined to the folder in UTF-8; on Linux it is found so.
  EXPECT_FALSE(files[0].contains("pathBytes"));
  EXPECT_EQ(files[1]["name"], utf8Listed);
  EXPECT_FALSE(files[1].contains("nameBytes"));
  EXPECT_EQ(files[1]["action"], "clean");

  const json& gone = files[2];
  EXPECT_EQ(gone["action"], "failed");
  EXPECT_EQ(gone["nameBytes"], "gone%FF.rtf");
  ASSERT_TRUE(gone["failure"].is_object());
  EXPECT_EQ(gone["failure"]["kind"], "cannot-open");
#ifdef _WIN32
  // The path in the message is UTF-8 (the listed 0xFF is "ÿ" in the ANSI code page).
  const std::string missingPath = dir.path() + "gone\xC3\xBF.rtf";
  EXPECT_EQ(gone["failure"]["message"], "Cannot open file " + missingPath);
  EXPECT_FALSE(gone["failure"].contains("messageBytes"));
#else
  const std::string missingPath = dir.path() + missing;
  EXPECT_EQ(gone["failure"]["messageBytes"], "Cannot open file " + dir.path() + "gone%FF.rtf");
#endif
  EXPECT_EQ(gone["failure"]["cause"], "No such file or directory");
  EXPECT_EQ(run.err.find("quenlow-cli: " + missing + ": Cannot open file " + missingPath +
                         " (No such file or directory).\n"),
            0u)
      << run.err;

  const std::string warning = "a repair would leave no backup of the original: " + dir.path() +
                              "ch1.rtk is the backup of " + dir.path() + "ch1.rtf, listed before it.";
  EXPECT_TRUE(files[3]["warning"].is_null());
  ASSERT_TRUE(files[4]["warning"].is_object());
  EXPECT_EQ(files[4]["warning"]["kind"], "no-backup");
  EXPECT_EQ(files[4]["warning"]["text"], warning);
  EXPECT_EQ(files[4]["backup"], "shared-name");
  EXPECT_NE(run.err.find("quenlow-cli: warning: ch1.txt: " + warning + "\n"), std::string::npos) << run.err;

  const json& empty = lines[6];
  EXPECT_EQ(empty["type"], "project");
  EXPECT_EQ(empty["project"], 1);
  ASSERT_TRUE(empty["failure"].is_object());
  EXPECT_EQ(empty["failure"]["kind"], "no-files");
  EXPECT_EQ(lines[7]["projectsFailing"], 1);
  EXPECT_NE(run.err.find("quenlow-cli: The project empty.hpj lists no files in its [FILES] section.\n"),
            std::string::npos);

  // A repair stops at the failing file: its object is the last file's, and the total says so.
  const CliOutcome repair = Cli({"--json", "-j1", "p.hpj"}, dir.path());
  EXPECT_EQ(repair.status, 2);
  const std::vector<json> repaired = CheckCounts(JsonLines(repair.out), 2);
  ASSERT_EQ(repaired.size(), 3u);
  EXPECT_EQ(repaired[2]["failure"]["kind"], "cannot-open");
}

// What a file's stamp is for --skip-clean: its identity and modification time.
struct Stamp {
  std::uint64_t id = 0;
  fs::file_time_type time;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
  Stamp stamp;
#ifndef _WIN32
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  stamp.id = st.st_ino;
#endif
  stamp.time = fs::last_write_time(path);
  return stamp;
}

// With --skip-clean a file with nothing to repair keeps its bytes, identity and time and gets no
// backup, small or read in pieces; the files with something to repair are repaired as ever.
TEST_F(ReportTest, SkipCleanLeavesCleanFilesAsTheyAre) {
  // The topics of the files left as they are are counted all the same.
  std::string big = "{\\rtf1 ";
  long long bigTopics = 0;
  for (; big.size() < (std::size_t{9} << 20); ++bigTopics) big += "#{\\footnote topic} text of the topic\\par\r\n";
  const std::string bigLine = "big.rtf: clean, left as it is; " + std::to_string(bigTopics) + " topics\n";
  dir.Write("big.rtf", big);
  dir.Write("clean.rtf", "#{\\footnote clean}");
  dir.Write("dirty.rtf", "{\\*\\footnote dirty}");
  dir.Write("p.hpj", "[FILES]\r\nclean.rtf\r\ndirty.rtf\r\nbig.rtf\r\n");
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {"big.rtf", "clean.rtf", "dirty.rtf"}) fs::last_write_time(dir / name, past);
  const Stamp clean = StampOf(dir / "clean.rtf");
  const Stamp large = StampOf(dir / "big.rtf");
  for (const char* jobs : {"-j1", "-j3"}) {
    SCOPED_TRACE(jobs);
    const CliOutcome run = Cli({"--skip-clean", jobs, "p.hpj"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::string(jobs) == std::string("-j1")
                           ? "clean.rtf: clean, left as it is; 1 topic\n"
                             "dirty.rtf: 1 occurrence repaired, backup made; 0 topics\n" +
                                 bigLine +
                                 "All done! 3 files, 1 occurrence repaired, 1 backup made, 2 clean files left as "
                                 "they are; " +
                                 std::to_string(bigTopics + 1) + " topics.\n"
                           : "clean.rtf: clean, left as it is; 1 topic\n"
                             "dirty.rtf: clean, left as it is; 0 topics\n" +
                                 bigLine +
                                 "All done! 3 files, 0 occurrences repaired, 0 backups made, 3 clean files left as "
                                 "they are; " +
                                 std::to_string(bigTopics + 1) + " topics.\n");
    EXPECT_EQ(StampOf(dir / "clean.rtf"), clean);
    EXPECT_EQ(StampOf(dir / "big.rtf"), large);
    EXPECT_EQ(ReadBytes(dir / "big.rtf"), big);
    EXPECT_FALSE(fs::exists(dir / "clean.rtk"));
    EXPECT_FALSE(fs::exists(dir / "big.rtk"));
    EXPECT_EQ(ReadBytes(dir / "dirty.rtf"), "{\\footnote dirty}");
    EXPECT_EQ(ReadBytes(dir / "dirty.rtk"), "{\\*\\footnote dirty}");
  }
  // The second run found dirty.rtf clean and left it as the first run had written it.
  const Stamp repaired = StampOf(dir / "dirty.rtf");
  EXPECT_EQ(Cli({"--skip-clean", "-q", "p.hpj"}, dir.path()).status, 0);
  EXPECT_EQ(StampOf(dir / "dirty.rtf"), repaired);
  // A backup listed after its clean file, which no repair makes then, is that file's backup all the
  // same, and left as it is.
  dir.Write("q.hpj", "[FILES]\r\nclean.rtf\r\nclean.rtk\r\n");
  const CliOutcome backupListed = Cli({"--skip-clean", "q.hpj"}, dir.path());
  EXPECT_EQ(backupListed.status, 0) << backupListed.err;
  EXPECT_EQ(backupListed.out,
            "clean.rtf: clean, left as it is; 1 topic\nclean.rtk: the backup of " + dir.path() +
                "clean.rtf, left as it is\n"
                "All done! 2 files, 0 occurrences repaired, 0 backups made, 1 clean file left as it is, 1 listed "
                "backup left as it is; 1 topic.\n");
  EXPECT_FALSE(fs::exists(dir / "clean.rtk"));
  // --check with it gives no warning for a clean file whose backup name is taken: none is needed.
  fs::create_directory(dir / "clean.rtk");
  const CliOutcome check = Cli({"--check", "--skip-clean", "p.hpj"}, dir.path());
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  // Without it, as the window does: a clean file is rewritten and gets its backup.
  fs::remove(dir / "clean.rtk");
  EXPECT_EQ(Cli({"-q", "p.hpj"}, dir.path()).status, 0);
  EXPECT_EQ(ReadBytes(dir / "clean.rtk"), "#{\\footnote clean}");
  EXPECT_NE(StampOf(dir / "clean.rtf").time, clean.time);
}

// A restore after a repair gives back the original files byte for byte and leaves no backup; a
// repair after it gives the files of the first repair. --check --restore changes nothing.
TEST_F(ReportTest, RestoreRoundTrip) {
  const auto original = Snapshot(dir.path());
  ASSERT_EQ(Cli({"-q", "demo.hpj"}, dir.path()).status, 0);
  const auto repaired = Snapshot(dir.path());
  ASSERT_NE(repaired, original);

  const CliOutcome check = Cli({"--check", "--restore", "demo.hpj"}, dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "intro.rtf: original to restore from its backup\n"
            "topics\\using.rtf    ; how to use the demo: original to restore from its backup\n"
            "REFERENCE.RTF: original to restore from its backup\n"
            "3 files: 3 to restore, 0 without a backup of their own.\n");
  EXPECT_EQ(Snapshot(dir.path()), repaired);

  const CliOutcome restore = Cli({"--restore", "demo.hpj"}, dir.path());
  EXPECT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out,
            "intro.rtf: original restored from its backup\n"
            "topics\\using.rtf    ; how to use the demo: original restored from its backup\n"
            "REFERENCE.RTF: original restored from its backup\n"
            "All done! 3 files, 3 restored, 0 without a backup of their own.\n");
  EXPECT_EQ(Snapshot(dir.path()), original);

  const CliOutcome again = Cli({"--restore", "--check", "demo.hpj"}, dir.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')),
            "intro.rtf: no backup of its own, left as it is (" + dir.path() + "intro.rtk does not exist)");
  ASSERT_EQ(Cli({"-q", "demo.hpj"}, dir.path()).status, 0);
  EXPECT_EQ(Snapshot(dir.path()), repaired);
}

// Two files of one stem share one backup name: the restore gives it back to the file whose
// original it holds, the first listed, and never to the other; a file listed again and a .rtk file
// have no backup of their own to get back.
TEST(Restore, GivesNoFileAnotherFilesBackup) {
  const std::map<std::string, std::string> originals = {{"ch1.rtf", "{\\*\\footnote one}"},
                                                        {"ch1.txt", "{\\*\\footnote two}"}};
  for (const auto& [first, second] : {std::pair<std::string, std::string>{"ch1.rtf", "ch1.txt"}, {"ch1.txt", "ch1.rtf"}}) {
    SCOPED_TRACE(first + " first");
    TempDir dir;
    for (const auto& [name, content] : originals) dir.Write(name, content);
    dir.Write("x.rtk", "{\\*\\footnote x}");
    dir.Write("p.hpj", "[FILES]\r\n" + first + "\r\n" + second + "\r\n.\\" + first + "\r\nx.rtk\r\n");
    ASSERT_EQ(Cli({"-q", "p.hpj"}, dir.path()).status, 0);
    ASSERT_EQ(ReadBytes(dir / "ch1.rtk"), originals.at(first));
    const std::string secondRepaired = ReadBytes(dir / second);
    const CliOutcome run = Cli({"--restore", "p.hpj"}, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, first + ": original restored from its backup\n" + second +
                           ": no backup of its own, left as it is (" + dir.path() + "ch1.rtk is the backup of " +
                           dir.path() + first + ", listed before it)\n.\\" + first +
                           ": no backup of its own, left as it is (listed before, and restored there)\n"
                           "x.rtk: no backup of its own, left as it is (a .rtk file is its own backup)\n"
                           "All done! 4 files, 1 restored, 3 without a backup of their own.\n");
    EXPECT_EQ(ReadBytes(dir / first), originals.at(first));
    EXPECT_EQ(ReadBytes(dir / second), secondRepaired);
    EXPECT_NE(ReadBytes(dir / second), originals.at(first));
    EXPECT_FALSE(fs::exists(dir / "ch1.rtk"));
    EXPECT_EQ(ReadBytes(dir / "x.rtk"), "{\\footnote x}");
  }
}

// A backup that is listed as a file of its own, before its file in the list or after it, is never
// repaired, so it still holds the original: the restore puts it back.
TEST(Restore, UsesABackupThatIsListedItself) {
  TempDir dir;
  dir.Write("b.rtk", "{\\*\\footnote b}");
  dir.Write("b.rtf", "{\\*\\footnote b}");
  dir.Write("c.rtf", "{\\*\\footnote c}");
  dir.Write("p.hpj", "[FILES]\r\nb.rtk\r\nb.rtf\r\nc.rtf\r\nc.rtk\r\n");
  ASSERT_EQ(Cli({"-q", "p.hpj"}, dir.path()).status, 0);
  EXPECT_EQ(ReadBytes(dir / "b.rtk"), "{\\*\\footnote b}");
  EXPECT_EQ(ReadBytes(dir / "c.rtk"), "{\\*\\footnote c}");
  const CliOutcome run = Cli({"--restore", "p.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "b.rtk: no backup of its own, left as it is (a .rtk file is its own backup)\n"
                     "b.rtf: original restored from its backup\n"
                     "c.rtf: original restored from its backup\n"
                     "c.rtk: no backup of its own, left as it is (a .rtk file is its own backup)\n"
                     "All done! 4 files, 2 restored, 2 without a backup of their own.\n");
  EXPECT_EQ(Snapshot(dir.path()), (std::vector<std::pair<std::string, std::string>>{
                                      {"b.rtf", "{\\*\\footnote b}"}, {"c.rtf", "{\\*\\footnote c}"},
                                      {"p.hpj", "[FILES]\r\nb.rtk\r\nb.rtf\r\nc.rtf\r\nc.rtk\r\n"}}));
}

// Listed files that are one file under two names get that file back under both; a backup that is
// one with its file (left by a killed run) is given up, the file keeping its content.
TEST(Restore, KeepsHardLinks) {
  TempDir dir;
  dir.Write("a.rtf", "{\\*\\footnote a}");
  fs::create_hard_link(dir / "a.rtf", dir / "b.rtf");
  dir.Write("c.rtf", "{\\*\\footnote c}");
  fs::create_hard_link(dir / "c.rtf", dir / "c.rtk");
  dir.Write("ab.hpj", "[FILES]\r\na.rtf\r\nb.rtf\r\n");
  dir.Write("c.hpj", "[FILES]\r\nc.rtf\r\n");
  ASSERT_EQ(Cli({"-q", "ab.hpj"}, dir.path()).status, 0);
  ASSERT_FALSE(fs::equivalent(dir / "a.rtf", dir / "b.rtf"));
  const CliOutcome run = Cli({"--restore", "-q", "ab.hpj", "c.hpj"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(dir / "a.rtf"), "{\\*\\footnote a}");
  EXPECT_TRUE(fs::equivalent(dir / "a.rtf", dir / "b.rtf"));
  EXPECT_EQ(ReadBytes(dir / "c.rtf"), "{\\*\\footnote c}");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.rtf", "ab.hpj", "b.rtf", "c.hpj", "c.rtf"}));
}

// A file that another program holds locked is not replaced: the restore stops there, and on one job
// at once, the files after it untouched.
TEST_F(ReportTest, RestoreRefusesALockedFileAndStops) {
  ASSERT_EQ(Cli({"-q", "demo.hpj"}, dir.path()).status, 0);
  const std::string repaired = ReadBytes(dir / "topics/using.rtf");
  {
    const quenlow::testing::LockHolder lock(dir / "topics/using.rtf");
    const std::string locked = "quenlow-cli: topics\\using.rtf    ; how to use the demo: Cannot open file " +
                               dir.path() + Native("topics/using.rtf") + " (locked by another program).\n";
    // --check --restore says so and goes on; the restore stops there.
    const CliOutcome check = Cli({"--restore", "--check", "demo.hpj"}, dir.path());
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(check.err, locked);
    EXPECT_EQ(check.out,
              "intro.rtf: original to restore from its backup\n"
              "REFERENCE.RTF: original to restore from its backup\n"
              "3 files: 2 to restore, 0 without a backup of their own, 1 failing.\n");
    const CliOutcome run = Cli({"--restore", "-q", "-j1", "demo.hpj"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, locked);
  }
  EXPECT_FALSE(fs::exists(dir / "intro.rtk"));
  EXPECT_EQ(ReadBytes(dir / "topics/using.rtf"), repaired);
  EXPECT_TRUE(fs::exists(dir / "topics/using.rtk"));
  EXPECT_TRUE(fs::exists(dir / "REFERENCE.rtk"));
}

// Abbreviated long options, bundled short ones, options after the projects and "--" say what the
// spelled-out forms say.
TEST_F(ReportTest, OptionsAsGnuToolsTakeThem) {
  struct {
    std::vector<std::string> given;
    std::vector<std::string> meant;
  } const cases[] = {
      {{"--chec", "--qui", "demo.hpj"}, {"--check", "--quiet", "demo.hpj"}},
      {{"-qj4", "--check", "demo.hpj"}, {"--quiet", "--jobs=4", "--check", "demo.hpj"}},
      {{"--check", "demo.hpj", "-j", "2"}, {"--check", "-j2", "demo.hpj"}},
      {{"--js", "--ch", "--jobs", "3", "demo.hpj"}, {"--json", "--check", "--jobs=3", "demo.hpj"}},
      {{"--check", "--", "demo.hpj"}, {"--check", "demo.hpj"}},
      {{"--res", "--c", "demo.hpj"}, {"--restore", "--check", "demo.hpj"}},
      {{"--sk", "--check", "demo.hpj"}, {"--skip-clean", "--check", "demo.hpj"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.given));
    const CliOutcome given = Cli(c.given, dir.path());
    const CliOutcome meant = Cli(c.meant, dir.path());
    EXPECT_EQ(given.status, meant.status);
    EXPECT_EQ(given.out, meant.out);
    EXPECT_EQ(given.err, meant.err);
    EXPECT_NE(given.status, 2) << given.err;
  }
  // Every line of the help fits 80 columns, and the help names "--" and each option.
  const CliOutcome help = Cli({"--he"}, dir.path());
  EXPECT_EQ(help.status, 0);
  std::size_t begin = 0;
  while (begin < help.out.size()) {
    const std::size_t end = help.out.find('\n', begin);
    EXPECT_LE(end - begin, 80u) << help.out.substr(begin, end - begin);
    begin = end + 1;
  }
  for (const char* option : {"\n  --  ", "--check", "--list", "--restore", "--skip-clean", "--json", "--jobs=N",
                             "--quiet", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
