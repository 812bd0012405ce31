// Random projects whose listed names meet in every way the file system allows (letter case, ".\",
// "..\", comments, hard and symbolic links, stems shared by two files, Windows-1252 names, backups
// that exist already as files, links, folders or in another letter case, backups listed after
// their files), each run four ways on identical copies: --check, a repair with --jobs 1, the same
// with many jobs, and the two repairs again. Many jobs must give what one gives (files, backups,
// output and exit status; on POSIX some first runs with many jobs start with stdout, stderr or both
// closed, and then give the same files and status, and the open stream's output), and --check must predict what the repair then does (the counts, the
// warnings and the first failure), leaving the files as they were. The repaired project is then
// restored: --check --restore must predict what --restore does, each restored file must hold what
// its backup held, and no backup's content may be lost.
//
// QUENLOW_PLAN_CASES sets the number of projects (default: 2000 on Linux, 400 there under the
// sanitizers, whose leak check at each of the eight or more processes of a project is most of its
// time, and 60 on Windows); a failure
// names the seed of its project, which QUENLOW_PLAN_SEED runs alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_child.h"
#include "support/sanitized.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenlow::testing::CliOutcome;
using quenlow::testing::TempDir;

#ifdef _WIN32
constexpr bool kPosix = false;
constexpr int kDefaultCases = 60;
#else
constexpr bool kPosix = true;
constexpr int kDefaultCases = quenlow::testing::kSanitized ? 400 : 2000;
#endif

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
}

bool Chance(std::mt19937& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

std::string Content(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "{\\*\\footnote x}", "\\*\\*\\footnote ", "\\*\r\n\\footnote ", "{\\*\\FootNote y}", " text\\par\r\n",
      "\\*\\*\\*\\footnote ", "\\footnote ", "\\*", "#{\\*\\footnote t}", "{\\up #}{\\*\\*\\footnote u}", "#",
      "\\{bmc pic.bmp\\}", "\\{BMLT gone.bmp\\}"};
  std::string text = "{\\rtf1 ";
  const int count = std::uniform_int_distribution<int>(0, 6)(rng);
  for (int i = 0; i < count; ++i) text += Pick(rng, pieces);
  return text + "}";
}

std::string SwapCase(std::string name, std::mt19937& rng) {
  for (char& c : name) {
    if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && Chance(rng, 50)) c = static_cast<char>(c ^ 0x20);
  }
  return name;
}

// "Ü" in UTF-8 as Windows-1252 writes it.
std::string AsWindows1252(std::string name) {
  for (std::size_t at; (at = name.find("\xC3\x9C")) != std::string::npos;) name.replace(at, 2, "\xDC");
  return name;
}

// Which projects have ROOT folders, and which are repaired with --skip-clean.
bool HasRoots(unsigned seed) { return seed % 3 == 1; }
bool SkipsClean(unsigned seed) { return seed % 5 == 2; }

// One random project: the files in the folder "p/" of a root, and the listed names. Made from its
// seed alone, so that each copy is the same. A project with ROOT folders has files in "p/r1/" and
// "p/r2/" too, names them in its ROOT option in either order and letter case, sometimes after a
// folder that cannot be looked in (a link that leads to itself), and lists most of their files by
// their names alone.
struct Scenario {
  std::vector<std::string> listed;

  static void Make(const std::string& root, unsigned seed, Scenario* out) {
    std::mt19937 rng(seed);
    const std::string p = root + "p/";
    fs::create_directories(p + "sub");
    quenlow::testing::WriteBytes(p + "pic.bmp", "BM");  // a picture found; "gone.bmp" is found nowhere
    const bool roots = HasRoots(seed);
    if (roots) {
      fs::create_directories(p + "r1/sub");
      fs::create_directories(p + "r2/sub");
      if (kPosix) fs::create_symlink("loop", p + "loop");
    }
    std::vector<std::string> stems = {"a", "ch1", "x.y", "Big"};
    if (kPosix) stems.push_back("\xC3\x9C" "bersicht");
    const std::vector<std::string> extensions = {".rtf", ".txt", ".Rtf", ".RTF"};
    std::vector<std::string> files;  // names of the regular files made, relative to p/
    const int fileCount = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int i = 0; i < fileCount; ++i) {
      std::string name = Pick(rng, stems) + Pick(rng, extensions);
      if (Chance(rng, 25)) name = SwapCase(name, rng);
      if (Chance(rng, 15)) name = "sub/" + name;
      if (roots && Chance(rng, 50)) name = (Chance(rng, 50) ? "r1/" : "r2/") + name;
      if (fs::exists(fs::symlink_status(p + name))) continue;
      quenlow::testing::WriteBytes(p + name, Content(rng));
      files.push_back(name);
    }
    std::vector<std::string> names = files;  // every name that leads somewhere, for the list
    const int extras = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < extras && !files.empty(); ++i) {
      const std::string target = Pick(rng, files);
      const std::string stem = Pick(rng, stems);
      const int kind = std::uniform_int_distribution<int>(0, kPosix ? 8 : 5)(rng);
      std::error_code error;
      std::string made;
      // Nothing is made over an entry that is there already.
      auto fresh = [&p](const std::string& name) { return !fs::exists(fs::symlink_status(p + name)); };
      auto write = [&](const std::string& name) {
        if (fresh(name)) quenlow::testing::WriteBytes(p + name, Content(rng));
      };
      switch (kind) {
        case 0:  // a hard link under another name
          made = stem + Pick(rng, extensions);
          fs::create_hard_link(p + target, p + made, error);
          break;
        case 1:  // an existing backup, a copy of another content
          made = stem + ".rtk";
          write(made);
          break;
        case 2:  // an existing backup in another letter case
          made = SwapCase(stem, rng) + ".RTK";
          write(made);
          break;
        case 3:  // an existing backup that is a hard link of a listed file
          made = stem + ".rtk";
          fs::create_hard_link(p + target, p + made, error);
          break;
        case 4:  // a folder bearing a backup's name
          made = stem + ".rtk";
          fs::create_directory(p + made, error);
          made.clear();
          break;
        case 5: {  // two existing backups that are one file
          const std::string first = stem + ".rtk";
          const std::string second = Pick(rng, stems) + ".rtk";
          write(first);
          fs::create_hard_link(p + first, p + second, error);
          break;
        }
        case 6:  // a symbolic link to a file
          made = stem + Pick(rng, extensions);
          if (target.find('/') != std::string::npos || !fresh(made)) {
            made.clear();  // a link beside its target only
            break;
          }
          fs::create_symlink(fs::path(target).filename(), p + made, error);
          break;
        case 7:  // a dangling link bearing a backup's name
          fs::create_symlink("nowhere", p + stem + ".rtk", error);
          break;
        default:  // a link to a backup
          fs::create_symlink(target, p + stem + ".rtk", error);
          break;
      }
      if (!error && !made.empty()) names.push_back(made);
    }
    if (out == nullptr) return;

    std::string project;
    if (roots) {
      std::string folders = Chance(rng, 50) ? "r1,r2" : "r2,r1";
      if (Chance(rng, 30)) folders = SwapCase(folders, rng);
      if (kPosix && Chance(rng, 30)) folders = "loop," + folders;
      project += "[OPTIONS]\r\nROOT=" + folders + "\r\n";
    }
    project += "[FILES]\r\n";
    const int count = std::uniform_int_distribution<int>(1, 7)(rng);
    for (int i = 0; i < count; ++i) {
      std::string name;
      const int how = std::uniform_int_distribution<int>(0, 99)(rng);
      if (how < 8) {
        name = "missing" + Pick(rng, extensions);
      } else if (how < 20) {
        name = Pick(rng, stems) + (Chance(rng, 50) ? ".rtk" : ".RTK");  // a backup, there or made
      } else if (how < 23) {
        name = "sub";  // a folder
      } else {
        name = Pick(rng, names.empty() ? stems : names);
        // A file of a ROOT folder, listed by its name alone.
        if ((name.rfind("r1/", 0) == 0 || name.rfind("r2/", 0) == 0) && Chance(rng, 80)) name.erase(0, 3);
      }
      for (char& c : name) {
        if (c == '/') c = '\\';
      }
      if (Chance(rng, 20)) name = SwapCase(name, rng);
      if (Chance(rng, 15)) name = ".\\" + name;
      if (Chance(rng, 10)) name = "..\\" + name;
      if (Chance(rng, 10)) name += "  ; a comment";
      if (Chance(rng, 40)) name = AsWindows1252(name);
      out->listed.push_back(name);
      project += name + "\r\n";
    }
    quenlow::testing::WriteBytes(p + "p.hpj", project);
  }
};

// Everything under "folder": each entry's kind, a link's target, a file's content, and which names
// are one file.
std::string Tree(const std::string& folder) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> regular;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const std::string name = item.path().lexically_relative(folder).generic_string();
    const fs::file_status status = fs::symlink_status(item.path());
    if (fs::is_symlink(status)) {
      entries[name] = "link to " + fs::read_symlink(item.path()).generic_string();
    } else if (fs::is_directory(status)) {
      entries[name] = "folder";
    } else {
      std::string shown = "file ";
      for (const char c : quenlow::testing::ReadBytes(item.path().string())) {
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
      }
      entries[name] = shown;
      regular.push_back(name);
    }
  }
  std::ostringstream tree;
  for (const auto& [name, what] : entries) {
    tree << name << ": " << what;
    for (const std::string& other : regular) {
      if (other != name && entries[name].rfind("file ", 0) == 0 &&
          fs::equivalent(fs::path(folder) / name, fs::path(folder) / other)) {
        tree << " [one file with " << other << "]";
      }
    }
    tree << "\n";
  }
  return tree.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "text" with the folder "folder" taken out of the paths it names, written with either separator.
std::string Folderless(std::string text, const std::string& folder) {
  std::string backslashed = folder;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  for (const std::string& form : {folder, backslashed}) {
    for (std::size_t at; (at = text.find(form)) != std::string::npos;) text.replace(at, form.size(), "<dir>/");
  }
  return text;
}

// The standard streams a run starts without: as "quenlow-cli p.hpj >&-" starts it (POSIX only).
struct Closed {
  bool out = false;
  bool err = false;
};

CliOutcome RunIn(const std::vector<std::string>& args, const std::string& folder, Closed closed = {}) {
  std::vector<std::string> all = args;
  all.push_back("p.hpj");
  const CliOutcome outcome = quenlow::testing::RunCli(all, [&folder, closed] {
    if (::chdir(folder.c_str()) != 0) return false;
#ifndef _WIN32
    if ((closed.out && ::close(1) != 0) || (closed.err && ::close(2) != 0)) return false;
#else
    (void)closed;
#endif
    return true;
  });
  CliOutcome clean = outcome;
  clean.out = Folderless(outcome.out, folder);
  clean.err = Folderless(outcome.err, folder);
  return clean;
}

bool IsMarksLine(const std::string& line) { return line.find("before a line break and") != std::string::npos; }
bool IsSummary(const std::string& line) {
  // A repair that went on past failures ends without "All done!".
  static const std::regex kFailedRepair("^[0-9]+ files?, [0-9]+ occurrences? repaired, [0-9]+ backups? made.*");
  return line.rfind("All done!", 0) == 0 || line.rfind("Nothing to repair", 0) == 0 ||
         line.find(" to repair, ") != std::string::npos || std::regex_match(line, kFailedRepair);
}

// The repair's line of a file as --check words it: "N occurrences to repair" or "clean", and the
// topics after the repair, the same.
std::string AsCheckLine(const std::string& line) {
  if (IsMarksLine(line)) return line;
  if (const std::size_t at = line.find(": clean, left as it is"); at != std::string::npos) {
    return line.substr(0, at) + ": clean" + line.substr(at + 22);
  }
  const std::size_t repaired = line.rfind(" repaired, ");
  if (repaired == std::string::npos) return line;
  std::string head = line.substr(0, repaired);  // "name: N occurrences"
  const std::size_t topics = line.find("; ", repaired);
  const std::string tail = topics == std::string::npos ? "" : line.substr(topics);  // "; T topics"
  const std::size_t colon = head.rfind(": ");
  const std::string count = head.substr(colon + 2);
  if (count == "0 occurrences") return head.substr(0, colon) + ": clean" + tail;
  return head + " to repair" + tail;
}

// The repair's warning and failure lines as --check words them.
std::string AsCheckWarning(std::string line) {
  const std::string made = "no backup of the original exists: ";
  if (const std::size_t at = line.find(made); at != std::string::npos) {
    line.replace(at, made.size(), "a repair would leave no backup of the original: ");
  }
  if (const std::size_t at = line.find(" and was left alone"); at != std::string::npos) line.erase(at, 19);
  return line;
}

bool IsFailure(const std::string& line) { return line.rfind("quenlow-cli: warning: ", 0) != 0; }

// "many" may have run without a standard stream ("closed"): nothing of it reaches the files, and the
// run ends as one with the stream open does. With --keep-going ("keepGoing") a failure stops
// nothing, and the runs must agree in everything.
void CompareOneAndMany(const CliOutcome& one, const CliOutcome& many, const std::string& oneFolder,
                       const std::string& manyFolder, const std::string& what, Closed closed, bool keepGoing) {
  ASSERT_TRUE(one.exited && many.exited) << what;
  ASSERT_EQ(many.status, one.status) << what << "\n" << one.err << many.err;
  if (closed.out) { EXPECT_EQ(many.out, "") << what; }
  if (closed.err) { EXPECT_EQ(many.err, "") << what; }
  if (one.status != 2 || keepGoing) {
    if (!closed.out) { EXPECT_EQ(many.out, one.out) << what; }
    if (!closed.err) { EXPECT_EQ(many.err, one.err) << what; }
    EXPECT_EQ(Tree(manyFolder), Tree(oneFolder)) << what;
    return;
  }
  // After a failure the files already started finish: their lines follow those of one at a time.
  if (!closed.out) { EXPECT_EQ(many.out.substr(0, one.out.size()), one.out) << what; }
  if (closed.err) return;
  std::vector<std::string> oneErr = Lines(one.err);
  std::vector<std::string> manyErr = Lines(many.err);
  ASSERT_FALSE(oneErr.empty() || manyErr.empty()) << what;
  EXPECT_EQ(manyErr.back(), oneErr.back()) << what;
  oneErr.pop_back();
  manyErr.pop_back();
  manyErr.resize(std::min(manyErr.size(), oneErr.size()));
  EXPECT_EQ(manyErr, oneErr) << what;
}

// --check's lines against the repair's, one at a time: the files up to the repair's failure (or all)
// with the same counts and marks, the same warnings, and that failure as check's first. A repair
// with --keep-going ("keepGoing") goes on as --check does: all its lines and failures are check's.
void CompareCheckAndRepair(const CliOutcome& check, const CliOutcome& repair, const std::string& what,
                           bool keepGoing) {
  ASSERT_TRUE(check.exited && repair.exited) << what;
  EXPECT_EQ(check.status == 2, repair.status == 2) << what << "\n" << check.err << repair.err;
  std::vector<std::string> repaired;
  for (const std::string& line : Lines(repair.out)) {
    if (!IsSummary(line)) repaired.push_back(AsCheckLine(line));
  }
  std::vector<std::string> checked;
  for (const std::string& line : Lines(check.out)) {
    if (!IsSummary(line)) checked.push_back(line);
  }
  if (!keepGoing) checked.resize(std::min(checked.size(), repaired.size()));
  EXPECT_EQ(repaired, checked) << what;
  std::vector<std::string> repairErr;
  for (const std::string& line : Lines(repair.err)) repairErr.push_back(AsCheckWarning(line));
  std::vector<std::string> checkErr;
  for (const std::string& line : Lines(check.err)) {
    checkErr.push_back(line);
    if (IsFailure(line) && !keepGoing) break;  // the repair stops at the first
  }
  EXPECT_EQ(repairErr, checkErr) << what << "\n--check said:\n" << check.out << check.err << "the repair said:\n"
                                 << repair.out << repair.err;
}

// The file objects of a run with --json, in list order.
std::vector<nlohmann::json> FileObjects(const CliOutcome& run) {
  std::vector<nlohmann::json> files;
  for (const std::string& line : Lines(run.out)) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object["type"] == "file") files.push_back(std::move(object));
  }
  return files;
}

bool IsRegularFile(const std::string& path) { return fs::is_regular_file(fs::symlink_status(path)); }

// A path as the file system tells paths apart: without "." steps, and on Windows in any letter case.
std::string PathKey(const std::string& path) {
  std::string key = fs::path(path).lexically_normal().string();
  if (!kPosix) {
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  }
  return key;
}

// --check --restore against --restore over the repaired project in "folder": the same decision for
// each file (up to the restore's failure, where it stops), every restored file holding what its
// backup held, and every backup's content still there, under the backup's name or, once restored,
// under its file's.
void CompareRestore(const std::string& folder) {
  auto run = [&folder](std::vector<std::string> args) {
    args.push_back("p.hpj");
    return quenlow::testing::RunCli(args, [&folder] { return ::chdir(folder.c_str()) == 0; });
  };
  const std::string before = Tree(folder);
  const CliOutcome predicted = run({"--check", "--restore", "--json"});
  ASSERT_TRUE(predicted.exited) << predicted.err;
  EXPECT_EQ(Tree(folder), before) << "--check --restore changed the files";
  const std::vector<nlohmann::json> predictions = FileObjects(predicted);
  std::map<std::string, std::string> backups;  // every regular backup by path, with its content
  for (const nlohmann::json& file : predictions) {
    if (!file["backupPath"].is_string()) continue;
    const std::string backup = file["backupPath"];
    if (IsRegularFile(backup)) backups[PathKey(backup)] = quenlow::testing::ReadBytes(backup);
  }
  // One job, which stops at once at a failure (on many, the files already started finish).
  const CliOutcome restored = run({"--restore", "--json", "-j1"});
  ASSERT_TRUE(restored.exited) << restored.err;
  const std::vector<nlohmann::json> results = FileObjects(restored);
  ASSERT_LE(results.size(), predictions.size());
  if (restored.status != 2) {
    EXPECT_EQ(results.size(), predictions.size());
    EXPECT_EQ(predicted.status == 2, false) << predicted.err;
  }
  std::set<std::string> renamed;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const nlohmann::json& result = results[i];
    const nlohmann::json& prediction = predictions[i];
    SCOPED_TRACE(result.dump());
    if (result["action"] == "failed") {
      EXPECT_EQ(i + 1, results.size()) << "the restore goes on past a failure";
      continue;
    }
    EXPECT_EQ(result["action"] == "restored", prediction["action"] == "to-restore") << prediction.dump();
    EXPECT_EQ(result["noBackup"], prediction["noBackup"]);
    if (result["action"] != "restored") continue;
    const std::string backup = PathKey(result["backupPath"].get<std::string>());
    ASSERT_EQ(backups.count(backup), 1u) << "restored from no regular backup";
    EXPECT_EQ(quenlow::testing::ReadBytes(result["path"].get<std::string>()), backups[backup]);
    renamed.insert(backup);
  }
  for (const auto& [backup, content] : backups) {
    if (renamed.count(backup) != 0) continue;
    ASSERT_TRUE(IsRegularFile(backup)) << backup << " was lost";
    EXPECT_EQ(quenlow::testing::ReadBytes(backup), content) << backup << " changed";
  }
}

// What every name under "folder" reads, links followed: a file's bytes, a folder, or nothing.
std::map<std::string, std::string> Readings(const std::string& folder) {
  std::map<std::string, std::string> readings;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::error_code error;
    const fs::file_status status = fs::status(item.path(), error);
    readings[item.path().lexically_relative(folder).generic_string()] =
        fs::is_regular_file(status) ? "file " + quenlow::testing::ReadBytes(item.path().string())
        : fs::is_directory(status)  ? std::string("folder")
                                    : std::string("nothing");
  }
  return readings;
}

bool HasBackupNames(const std::string& folder) {
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    std::string extension = item.path().extension().string();
    for (char& c : extension) c = static_cast<char>(c | 0x20);
    if (extension == ".rtk") return true;
  }
  return false;
}

// The paths that --check --json resolves the listed names to, in list order, as PathKey gives them.
std::vector<std::string> ResolvedPaths(const std::vector<std::string>& options, const std::string& folder) {
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--check", "--json", "--jobs", "1"});
  std::vector<std::string> paths;
  for (const nlohmann::json& file : FileObjects(RunIn(args, folder))) {
    paths.push_back(file["path"].is_string() ? PathKey(file["path"].get<std::string>()) : std::string("-"));
  }
  return paths;
}

// One project of the test: made three times from its seed, run, compared.
void RunCase(unsigned seed) {
  TempDir root;
  const std::string check = root / "check/";
  const std::string one = root / "one/";
  const std::string many = root / "many/";
  Scenario scenario;
  Scenario::Make(check, seed, &scenario);
  Scenario::Make(one, seed, nullptr);
  Scenario::Make(many, seed, nullptr);
  quenlow::testing::WriteBytes(one + "p/p.hpj", quenlow::testing::ReadBytes(check + "p/p.hpj"));
  quenlow::testing::WriteBytes(many + "p/p.hpj", quenlow::testing::ReadBytes(check + "p/p.hpj"));
  const std::string before = Tree(check);
  ASSERT_EQ(Tree(one), before);
  std::string what = "project of seed " + std::to_string(seed) + ", listing";
  for (const std::string& name : scenario.listed) what += "\n  " + name;
  what += "\nin a folder of\n" + before;
  SCOPED_TRACE(what);

  const unsigned jobs = 2 + seed % 7;
  // Every run of the project with the same options: --skip-clean or none.
  const std::vector<std::string> options = SkipsClean(seed) ? std::vector<std::string>{"--skip-clean"}
                                                            : std::vector<std::string>{};
  auto with = [&options](std::vector<std::string> args) {
    args.insert(args.begin(), options.begin(), options.end());
    return args;
  };
  if (!options.empty()) what += "\nrun with --skip-clean";
  // Some repairs go on past failures.
  const bool keepGoing = seed % 4 == 1;
  auto repairWith = [&](std::vector<std::string> args) {
    if (keepGoing) args.insert(args.begin(), "--keep-going");
    return with(std::move(args));
  };
  if (keepGoing) what += "\nrepaired with --keep-going";
  const auto readBefore = Readings(one);
  const bool freshBackups = !HasBackupNames(one);
  const std::vector<std::string> resolved = ResolvedPaths(options, one + "p/");
  const CliOutcome checked = RunIn(with({"--check", "--jobs", std::to_string(jobs)}), check + "p/");
  EXPECT_EQ(Tree(check), before) << "--check changed the files";
  const CliOutcome checkedOne = RunIn(with({"--check", "--jobs", "1"}), check + "p/");
  EXPECT_EQ(checked.out, checkedOne.out);
  EXPECT_EQ(checked.err, checkedOne.err);
  // Some first repairs with many jobs start with stdout, stderr or both closed, where a file that a
  // job opens could take a stream's descriptor if the tool did not hold it.
  Closed closed;
  if (kPosix) closed = {seed % 8 == 3 || seed % 8 == 7, seed % 8 == 5 || seed % 8 == 7};
  bool warned = false;
  bool failed = false;
  std::map<std::string, std::string> backupsAfterFirst;
  for (int round = 0; round < 2; ++round) {
    std::string run = round == 0 ? "first repair" : "second repair";
    const Closed closedNow = round == 0 ? closed : Closed{};
    if (closedNow.out) run += ", many jobs without stdout";
    if (closedNow.err) run += ", many jobs without stderr";
    const CliOutcome repairedOne = RunIn(repairWith({"--jobs", "1"}), one + "p/");
    const CliOutcome repairedMany = RunIn(repairWith({"--jobs", std::to_string(jobs)}), many + "p/", closedNow);
    CompareOneAndMany(repairedOne, repairedMany, one, many, run, closedNow, keepGoing);
    if (round == 0) {
      CompareCheckAndRepair(checkedOne, repairedOne, run, keepGoing);
      // A warning about a backup (not one about a picture found nowhere).
      for (const std::string& line : Lines(repairedOne.err)) {
        if (line.rfind("quenlow-cli: warning: ", 0) == 0 && line.find(" is found nowhere ") == std::string::npos) {
          warned = true;
        }
      }
      failed = repairedOne.status == 2;
      if (failed) break;  // the runs after a failure differ by design
      // A repair is a fixed point of the plan: afterwards every listed name leads where it led, and a
      // second repair writes none of the backups it made (listed or not).
      EXPECT_EQ(ResolvedPaths(options, one + "p/"), resolved) << "the names lead elsewhere after the repair";
      for (const auto& [name, reading] : Readings(one)) {
        if (readBefore.count(name) == 0) backupsAfterFirst[name] = reading;  // a backup this repair made
      }
    } else {
      for (const auto& [name, reading] : backupsAfterFirst) {
        EXPECT_EQ(Readings(one)[name], reading) << "the second repair wrote the backup " << name;
      }
    }
  }
  CompareRestore(one + "p/");
  // Repaired and then restored, a project that had no backups and got no warning reads as before:
  // every listed name gives back its bytes, and no original is lost.
  // (A restore stops at a failure, which leaves the files after it repaired by --keep-going.)
  if (freshBackups && !warned && !failed) {
    EXPECT_EQ(Readings(one), readBefore) << "a repair and a restore did not give back what the names read";
  }
}

TEST(PlanDifferential, ManyJobsAndCheckAgreeWithOneAtATime) {
  int cases = kDefaultCases;
  if (const char* setting = std::getenv("QUENLOW_PLAN_CASES")) cases = std::atoi(setting);
  unsigned first = 1;
  if (const char* seed = std::getenv("QUENLOW_PLAN_SEED")) first = static_cast<unsigned>(std::atoi(seed)), cases = 1;
  // The projects are independent: several at once (on Windows one, where a child takes its folder
  // from the test process).
  std::atomic<unsigned> next{first};
  const unsigned end = first + static_cast<unsigned>(cases);
  auto work = [&] {
    for (unsigned seed; (seed = next.fetch_add(1)) < end && !::testing::Test::HasFailure();) RunCase(seed);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < (kPosix ? 4 : 1); ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
