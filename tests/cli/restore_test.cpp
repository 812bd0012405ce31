// quenlow-cli --restore as users rely on it: it puts back a backup only over the file its repair
// left (or that file repaired again), leaves a file changed since then unless --force says
// otherwise, refuses what is no regular file without opening it, and --check --restore predicts
// each of these, failures included, as the restore then meets them.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using quenlow::testing::CliOutcome;
using quenlow::testing::Exists;
using quenlow::testing::ReadBytes;
using quenlow::testing::Snapshot;
using quenlow::testing::TempDir;

// Runs quenlow-cli in "cwd"; with "unprivileged", on POSIX, as the user nobody when the tests run
// as root, so that permissions apply to it.
CliOutcome Cli(const std::vector<std::string>& args, const std::string& cwd, bool unprivileged = false) {
  return quenlow::testing::RunCli(args, [&cwd, unprivileged] {
#ifdef _WIN32
    (void)unprivileged;
    return ::SetCurrentDirectoryA(cwd.c_str()) != 0;
#else
    if (::chdir(cwd.c_str()) != 0) return false;
    return !unprivileged || ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
#endif
  });
}

// The "file" objects of a JSON run, and its total.
struct JsonRun {
  int status = -1;
  std::vector<json> files;
  json total;
  std::string err;
};

JsonRun Json(const std::vector<std::string>& args, const std::string& cwd) {
  const CliOutcome run = Cli(args, cwd);
  JsonRun result;
  result.status = run.exited ? run.status : -1;
  result.err = run.err;
  std::size_t begin = 0;
  while (begin < run.out.size()) {
    const std::size_t end = run.out.find('\n', begin);
    const json line = json::parse(run.out.substr(begin, end - begin));
    if (line["type"] == "file") result.files.push_back(line);
    if (line["type"] == "total") result.total = line;
    begin = end == std::string::npos ? run.out.size() : end + 1;
  }
  return result;
}

// A source whose repair changes it (by about a quarter of its bytes), "bytes" long at least; with
// "deep", marks that stand two deep, which a second repair changes again.
std::string Source(const std::string& tag, std::size_t bytes = 0, bool deep = false) {
  std::string text = "{\\rtf1 " + tag + "\r\n";
  do {
    text += deep ? "#{\\*\\*\\footnote topic}" : "#{\\*\\footnote topic}";
    text += " text of the topic\\par\r\n";
  } while (text.size() < bytes);
  return text + "}";
}

// Each way a file can stand at a restore after its repair, and whether the restore puts its backup
// back over it: only over what repairing the backup gives (once, or again and again), or over the
// backup's own content; a file changed in any other way is left.
TEST(Restore, LeavesAFileChangedSinceItsRepairUnlessForced) {
  constexpr std::size_t kLarge = std::size_t{3} << 20;  // read in pieces
  struct Case {
    std::string name;
    std::string original;
    std::function<void(const TempDir&, const std::string& name)> after;  // after the first repair
    bool restorable;
  };
  auto edit = [](const TempDir& dir, const std::string& name, std::size_t at) {
    std::string bytes = ReadBytes(dir / name);
    bytes[at < bytes.size() ? at : bytes.size() - 2] ^= 0x20;
    dir.Write(name, bytes);
  };
  auto repairAgain = [](const TempDir& dir, const std::string& name) {
    dir.Write("again.hpj", "[FILES]\r\n" + name + "\r\n");
    ASSERT_EQ(Cli({"-q", "again.hpj"}, dir.path()).status, 0);
  };
  const std::vector<Case> cases = {
      {"untouched.rtf", Source("untouched"), {}, true},
      {"appended.rtf", Source("appended"),
       [](const TempDir& dir, const std::string& name) { dir.Write(name, ReadBytes(dir / name) + "\\par more"); },
       false},
      {"shortened.rtf", Source("shortened", 200),
       [](const TempDir& dir, const std::string& name) { dir.Write(name, ReadBytes(dir / name).substr(0, 50)); },
       false},
      {"emptied.rtf", Source("emptied"), [](const TempDir& dir, const std::string& name) { dir.Write(name, ""); },
       false},
      // Generated again from its source and repaired again: its backup holds the first generation.
      {"regenerated.rtf", Source("first generation"),
       [repairAgain](const TempDir& dir, const std::string& name) {
         dir.Write(name, Source("second generation"));
         repairAgain(dir, name);
       },
       false},
      {"repaired-twice.rtf", Source("deep", 0, true), repairAgain, true},
      {"put-back.rtf", Source("put back"),
       [](const TempDir& dir, const std::string& name) { dir.Write(name, ReadBytes(dir / "put-back.rtk")); }, true},
      {"large.rtf", Source("large", kLarge), {}, true},
      {"large-deep.rtf", Source("large deep", kLarge, true), repairAgain, true},
      {"large-edited-early.rtf", Source("large edited early", kLarge),
       [edit](const TempDir& dir, const std::string& name) { edit(dir, name, 100); }, false},
      {"large-edited-late.rtf", Source("large edited late", kLarge),
       [edit](const TempDir& dir, const std::string& name) { edit(dir, name, kLarge - 10); }, false},
  };
  TempDir dir;
  std::string project = "[FILES]\r\n";
  for (const Case& c : cases) {
    dir.Write(c.name, c.original);
    project += c.name + "\r\n";
  }
  dir.Write("p.hpj", project);
  ASSERT_EQ(Cli({"-q", "p.hpj"}, dir.path()).status, 0);
  for (const Case& c : cases) {
    if (c.after) c.after(dir, c.name);
  }
  const auto before = Snapshot(dir.path());

  // The prediction and the restore say the same of each file, on one job and on many; the restore
  // goes on past a changed file and ends with status 2.
  const JsonRun predicted = Json({"--check", "--restore", "--json", "p.hpj"}, dir.path());
  EXPECT_EQ(Snapshot(dir.path()), before) << "--check --restore changed the files";
  const JsonRun restored = Json({"--restore", "--json", "-j4", "p.hpj"}, dir.path());
  EXPECT_EQ(predicted.status, 2) << predicted.err;
  EXPECT_EQ(restored.status, 2) << restored.err;
  ASSERT_EQ(predicted.files.size(), cases.size());
  ASSERT_EQ(restored.files.size(), cases.size());
  long long changed = 0;
  std::string changedLines;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(predicted.files[i]["action"], c.restorable ? "to-restore" : "changed");
    EXPECT_EQ(restored.files[i]["action"], c.restorable ? "restored" : "changed");
    const std::string backup = fs::path(c.name).replace_extension(".rtk").string();
    if (c.restorable) {
      EXPECT_EQ(ReadBytes(dir / c.name), c.original);
      EXPECT_FALSE(Exists(dir / backup));
    } else {
      ++changed;
      EXPECT_NE(ReadBytes(dir / c.name), c.original);
      EXPECT_TRUE(Exists(dir / backup));
      const std::string line = "quenlow-cli: " + c.name + ": changed since its repair (" + (dir / c.name) +
                               " is not what repairing " + (dir / backup) + " gives), left as it is; --force ";
      EXPECT_NE(restored.err.find(line + "restores it.\n"), std::string::npos) << restored.err;
      EXPECT_NE(predicted.err.find(line + "would restore it.\n"), std::string::npos) << predicted.err;
    }
  }
  EXPECT_EQ(restored.total["changed"], changed);
  EXPECT_EQ(predicted.total["changed"], changed);
  EXPECT_EQ(restored.total["restored"].get<long long>() + changed, static_cast<long long>(cases.size()));

  // The text summary counts them too, and --force puts their backups back.
  const CliOutcome text = Cli({"--check", "--restore", "-q", "p.hpj"}, dir.path());
  EXPECT_EQ(text.status, 2);
  const CliOutcome summary = Cli({"--check", "--restore", "p.hpj"}, dir.path());
  EXPECT_NE(summary.out.find("files: 0 to restore, " + std::to_string(static_cast<long long>(cases.size()) - changed) +
                             " without a backup of their own, " + std::to_string(changed) +
                             " changed since their repair and left as they are.\n"),
            std::string::npos)
      << summary.out;
  const JsonRun forcedCheck = Json({"--check", "--restore", "--force", "--json", "p.hpj"}, dir.path());
  EXPECT_EQ(forcedCheck.status, 1) << forcedCheck.err;
  EXPECT_EQ(forcedCheck.total["restored"], changed);
  const CliOutcome forced = Cli({"--restore", "--force", "p.hpj"}, dir.path());
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("appended.rtf: original restored from its backup, its changes since its repair dropped "
                            "(--force)\n"),
            std::string::npos)
      << forced.out;
  for (const Case& c : cases) EXPECT_EQ(ReadBytes(dir / c.name), c.original) << c.name;
}

// What stands at a listed file's name and is no regular file is refused before it is opened, as a
// repair refuses it, by --check --restore and by the restore alike; the backup stays.
TEST(Restore, RefusesWhatIsNoRegularFile) {
  struct Case {
    const char* what;
    std::function<bool(const std::string& path)> make;  // false: the system cannot make one here
  };
  const std::vector<Case> cases = {
      {"a folder", [](const std::string& path) { return fs::create_directory(path); }},
#ifndef _WIN32
      {"a FIFO", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }},
      {"a device", [](const std::string& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.rtk", Source("a"));
    if (!c.make(dir / "a.rtf")) {
      QUENLOW_REQUIRE(false, "cannot make " << c.what << " here (" << std::strerror(errno) << ")");
    }
    dir.Write("p.hpj", "[FILES]\r\na.rtf\r\n");
    const CliOutcome check = Cli({"--check", "--restore", "p.hpj"}, dir.path());
    const CliOutcome run = Cli({"--restore", "p.hpj"}, dir.path());
    EXPECT_EQ(check.status, 2) << check.out;
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_EQ(check.err, run.err);
    EXPECT_EQ(run.err, "quenlow-cli: a.rtf: Cannot open file " + (dir / "a.rtf") + " (not a regular file).\n");
    EXPECT_EQ(ReadBytes(dir / "a.rtk"), Source("a"));
    EXPECT_FALSE(fs::is_regular_file(dir / "a.rtf"));
  }
}

// A rename the system will refuse (a folder this user may not write; on Windows a read-only file)
// is predicted as the failure the restore then meets, and nothing changes.
TEST(Restore, PredictsARenameThatIsRefused) {
  TempDir dir;
  dir.Write("ro/a.rtf", Source("a"));
  dir.Write("ro/b.rtf", Source("b"));
  dir.Write("p.hpj", "[FILES]\r\nro/a.rtf\r\nro/b.rtf\r\n");
  ASSERT_EQ(Cli({"-q", "p.hpj"}, dir.path()).status, 0);
  // The path as the listed name gives it ("ro/a.rtf" on Windows too).
  const std::string refused = "Cannot create file " + dir.path() + "ro/a.rtf (";
#ifdef _WIN32
  ASSERT_NE(::SetFileAttributesA((dir / "ro/a.rtf").c_str(), FILE_ATTRIBUTE_READONLY), 0);
#else
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
#endif
  const auto before = Snapshot(dir.path());
  const CliOutcome check = Cli({"--check", "--restore", "p.hpj"}, dir.path(), true);
  const CliOutcome run = Cli({"--restore", "-j1", "p.hpj"}, dir.path(), true);
  EXPECT_EQ(check.status, 2) << check.out;
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(check.err.find(refused), std::string::npos) << check.err;
  EXPECT_EQ(check.err.substr(0, check.err.find('\n')), run.err.substr(0, run.err.find('\n')));
  EXPECT_EQ(Snapshot(dir.path()), before);
#ifdef _WIN32
  ::SetFileAttributesA((dir / "ro/a.rtf").c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

}  // namespace
