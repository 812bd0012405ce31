// Faults met through quenlow-cli: a listed entry that is no regular file or cannot be had, refused
// reads and writes, and hostile project files. Every case must end with its message and exit status
// 2, leave the project folder as it was, stop before the files listed after the faulty one, and
// never hang.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/lock_holder.h"
#include "support/requirements.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

namespace quenlow::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A file listed after the faulty one: the run must stop before it, so it keeps its occurrence.
const std::string kAfter = "after.rtf";
const std::string kAfterContent = "{\\rtf1 {\\*\\footnote after}}";
// A source file of 1 MB with occurrences to repair, for the cases whose write must fail part-way.
const std::string kBigContent = [] {
  std::string s = "{\\rtf1\r\n";
  while (s.size() < (1u << 20)) s += "{\\*\\footnote x} some text of a topic\\par\r\n";
  return s + "}";
}();
constexpr rlim_t kFileSizeLimit = 256 * 1024;

// A project listing "names" and then kAfter.
std::string ProjectListing(const std::vector<std::string>& names) {
  std::string text = "[OPTIONS]\r\nTITLE=Fault\r\n\r\n[FILES]\r\n";
  for (const std::string& name : names) text += name + "\r\n";
  return text + kAfter + "\r\n";
}

// The folder's entries, recursively, by relative path: kind and content (or link target).
std::map<std::string, std::string> Capture(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    const fs::file_status status = it->symlink_status();
    switch (status.type()) {
      case fs::file_type::regular: entries[name] = "file " + ReadBytes(it->path().string()); break;
      case fs::file_type::directory: entries[name] = "folder"; break;
      case fs::file_type::symlink: entries[name] = "link to " + fs::read_symlink(it->path()).string(); break;
      case fs::file_type::fifo: entries[name] = "fifo"; break;
      case fs::file_type::socket: entries[name] = "socket"; break;
      default: entries[name] = "other"; break;
    }
  }
  return entries;
}

bool DropToNobody() {
  if (::geteuid() != 0) return true;  // not root: the permission bits alone refuse the access
  return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// The user of the sticky folder's case: no owner of the folder or of the file, but a member of the
// file's group, which may write it.
constexpr gid_t kSharedGroup = 3000;
bool RunAsMemberOfTheGroup() {
  return ::setgroups(1, &kSharedGroup) == 0 && ::setresgid(kSharedGroup, kSharedGroup, kSharedGroup) == 0 &&
         ::setresuid(3333, 3333, 3333) == 0;
}

bool LimitFileSize() {
  const rlimit limit{kFileSizeLimit, kFileSizeLimit};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

struct FaultCase {
  std::string name;
  // Makes the project folder "dir" (ending in '/'): the project file p.hpj and the faulty entry.
  std::function<void(const TempDir& dir)> setup;
  // The message after "quenlow-cli: ", with "{dir}" standing for the project folder and "{name of
  // 100 MB}" for the listed name of that length.
  std::string message;
  std::function<bool()> inChild;  // runs in the child before quenlow-cli starts
  std::string lockedFile;         // held locked by another process during the run
  bool needsRoot = false;         // the case makes files of other users
  // --check cannot see the fault without writing (a write refused part-way, a folder that refuses a
  // new file); every other fault it reports as the repair does.
  bool unforeseen = false;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

void WriteProject(const TempDir& dir, const std::string& bytes) {
  dir.Write("p.hpj", bytes);
  ::chmod((dir / "p.hpj").c_str(), 0644);
  dir.Write(kAfter, kAfterContent);
}

void WriteFaultyListing(const TempDir& dir, const std::string& listed) { WriteProject(dir, ProjectListing({listed})); }

const std::string kNoFiles = "The project {dir}p.hpj lists no files in its [FILES] section.";

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases;
  cases.push_back({"MissingFile", [](const TempDir& d) { WriteFaultyListing(d, "missing.rtf"); },
                   "missing.rtf: Cannot open file {dir}missing.rtf (No such file or directory).", {}, ""});
  cases.push_back({"Folder",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "folder.rtf");
                     fs::create_directory(d / "folder.rtf");
                   },
                   "folder.rtf: Cannot open file {dir}folder.rtf (not a regular file).", {}, ""});
  cases.push_back({"Fifo",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "pipe.rtf");
                     ASSERT_EQ(::mkfifo((d / "pipe.rtf").c_str(), 0666), 0);
                   },
                   "pipe.rtf: Cannot open file {dir}pipe.rtf (not a regular file).", {}, ""});
  cases.push_back({"Device",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "zero.rtf");
                     ASSERT_EQ(::symlink("/dev/zero", (d / "zero.rtf").c_str()), 0);
                   },
                   "zero.rtf: Cannot open file {dir}zero.rtf (not a regular file).", {}, ""});
  cases.push_back({"Socket",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "socket.rtf");
                     MakeSocket(d / "socket.rtf");
                   },
                   "socket.rtf: Cannot open file {dir}socket.rtf (not a regular file).", {}, ""});
  cases.push_back({"DanglingLink",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "dangling.rtf");
                     ASSERT_EQ(::symlink((d / "nowhere.rtf").c_str(), (d / "dangling.rtf").c_str()), 0);
                   },
                   "dangling.rtf: Cannot open file {dir}dangling.rtf (No such file or directory).", {}, ""});
  cases.push_back({"LockedByAnotherProcess",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "locked.rtf");
                     d.Write("locked.rtf", "{\\*\\footnote locked}");
                   },
                   "locked.rtf: Cannot open file {dir}locked.rtf (locked by another program).", {}, "locked.rtf"});
  cases.push_back({"CannotBeRead",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "secret.rtf");
                     d.Write("secret.rtf", "{\\*\\footnote secret}");
                     ::chmod((d / "secret.rtf").c_str(), 0);
                   },
                   "secret.rtf: Cannot open file {dir}secret.rtf (Permission denied).", DropToNobody, ""});
  cases.push_back({"WriteRefusedPartWayOnFirstRepair",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "big.rtf");
                     d.Write("big.rtf", kBigContent);
                   },
                   "big.rtf: Stream write error (File too large).", LimitFileSize, "", false, true});
  cases.push_back({"WriteRefusedPartWayOnLaterRepair",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "big.rtf");
                     d.Write("big.rtf", kBigContent);
                     d.Write("big.rtk", "the file as it was before its first repair");
                   },
                   "big.rtf: Stream write error (File too large).", LimitFileSize, "", false, true});
  cases.push_back({"ReadOnlyFile",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "readonly.rtf");
                     d.Write("readonly.rtf", "{\\*\\footnote read-only}");
                     ::chmod((d / "readonly.rtf").c_str(), 0444);
                   },
                   "readonly.rtf: Cannot create file {dir}readonly.rtf (Permission denied).", DropToNobody, ""});
  cases.push_back({"FolderRefusesTheTemporaryFile",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "ro\\doc.rtf");
                     d.Write("ro/doc.rtf", "{\\*\\footnote read-only folder}");
                     ::chmod((d / "ro/doc.rtf").c_str(), 0666);
                     ::chmod((d / "ro").c_str(), 0555);
                   },
                   "ro\\doc.rtf: Cannot create file {dir}ro/doc.rtf (Permission denied).", DropToNobody, "", false,
                   true});
  // In a sticky folder only the owners of the file and of the folder may replace the file's name:
  // the rename would be refused, and a backup link made before it could not be removed again.
  cases.push_back({"StickyFolderKeepsAnotherUsersFile",
                   [](const TempDir& d) {
                     WriteFaultyListing(d, "sticky\\doc.rtf");
                     const std::string doc = d.Write("sticky/doc.rtf", "{\\*\\footnote shared}");
                     ASSERT_EQ(::chown(doc.c_str(), 2222, kSharedGroup), 0);
                     ASSERT_EQ(::chmod(doc.c_str(), 0664), 0);
                     ASSERT_EQ(::chown((d / "sticky").c_str(), 1111, 1111), 0);
                     ASSERT_EQ(::chmod((d / "sticky").c_str(), 01777), 0);
                   },
                   "sticky\\doc.rtf: Cannot create file {dir}sticky/doc.rtf (Operation not permitted).",
                   RunAsMemberOfTheGroup, "", true, true});
  cases.push_back({"ProjectIsAFifo",
                   [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "p.hpj").c_str(), 0666), 0); },
                   "Cannot open file {dir}p.hpj (not a regular file).", {}, ""});
  cases.push_back({"ProjectOfBinaryGarbage",
                   [](const TempDir& d) {
                     std::mt19937 rng(42);
                     std::string bytes(1 << 16, '\0');
                     for (char& c : bytes) c = static_cast<char>(rng() & 0xff);
                     WriteProject(d, bytes);
                   },
                   kNoFiles, {}, ""});
  cases.push_back({"ProjectFullOfNulBytes",
                   // The NUL bytes end the text, so the section behind them is never read.
                   [](const TempDir& d) { WriteProject(d, std::string(1 << 20, '\0') + ProjectListing({})); },
                   kNoFiles, {}, ""});
  cases.push_back({"ProjectOfAMillionLines",
                   [](const TempDir& d) {
                     std::string bytes = "[OPTIONS]\r\n";
                     const char* const ends[] = {"\r\n", "\n", "\r"};
                     for (int i = 0; i < 1'000'000; ++i) bytes += "KEY" + std::to_string(i) + "=value" + ends[i % 3];
                     WriteProject(d, bytes + ProjectListing({"; the one source", "missing.rtf"}));
                   },
                   "missing.rtf: Cannot open file {dir}missing.rtf (No such file or directory).", {}, ""});
  cases.push_back({"ProjectOfOneLineOf100MB",
                   [](const TempDir& d) { WriteProject(d, std::string(100u << 20, 'x')); }, kNoFiles, {}, ""});
  cases.push_back({"ListedNameOf100MB",
                   [](const TempDir& d) { WriteFaultyListing(d, std::string(100u << 20, 'n')); },
                   "{name of 100 MB}: Cannot open file {dir}{name of 100 MB} (File name too long).", {}, ""});
  return cases;
}

std::string Expand(std::string message, const std::string& dir) {
  const std::pair<std::string, std::string> fields[] = {{"{dir}", dir},
                                                        {"{name of 100 MB}", std::string(100u << 20, 'n')}};
  for (const auto& [field, value] : fields) {
    for (std::size_t at = message.find(field); at != std::string::npos; at = message.find(field, at + value.size())) {
      message.replace(at, field.size(), value);
    }
  }
  return message;
}

class FaultTable : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultTable, FailsWithItsMessageAndChangesNothing) {
  const FaultCase& fault = GetParam();
  if (fault.needsRoot) {
    QUENLOW_REQUIRE(::geteuid() == 0, "needs root to make the files of other users");
  }
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(fault.setup(dir));
  const auto before = Capture(dir.path());

  std::unique_ptr<LockHolder> lock;
  if (!fault.lockedFile.empty()) {
    lock = std::make_unique<LockHolder>(dir / fault.lockedFile);
  }
  // One file at a time, so that the files after the faulty one are not yet started when it fails.
  // The limit only tells a hang from a slow run: the cases of 100 MB take a minute in a sanitizer
  // build on a busy machine.
  const CliOutcome checked = RunCli({"--check", "--jobs", "1", dir / "p.hpj"}, fault.inChild, std::chrono::seconds(240));
  const CliOutcome run = RunCli({"--jobs", "1", dir / "p.hpj"}, fault.inChild, std::chrono::seconds(240));
  lock.reset();
  // --check first: it predicts the failure, in the same words, and changes nothing.
  if (!fault.unforeseen) {
    ASSERT_TRUE(checked.exited && !checked.timedOut) << checked.err.substr(0, 2000);
    EXPECT_EQ(checked.status, 2);
    const std::string line = "quenlow-cli: " + Expand(fault.message, dir.path());
    EXPECT_TRUE(checked.err.substr(0, checked.err.find('\n')) == line)
        << "--check said: " << checked.err.substr(0, 400);
  }

  ASSERT_FALSE(run.timedOut) << "quenlow-cli hung";
  ASSERT_TRUE(run.exited) << "quenlow-cli ended by signal " << run.signal << ": " << run.err.substr(0, 2000);
  EXPECT_EQ(run.status, 2);
  const std::string expected = "quenlow-cli: " + Expand(fault.message, dir.path()) + "\n";
  if (run.err.size() > 4096 || expected.size() > 4096) {
    EXPECT_TRUE(run.err == expected) << "message of " << run.err.size() << " bytes, expected " << expected.size()
                                     << "; it begins: " << run.err.substr(0, 200);
  } else {
    EXPECT_EQ(run.err, expected);
  }
  EXPECT_EQ(run.out, "");

  auto after = Capture(dir.path());
  EXPECT_EQ(after.size(), before.size()) << "entries were added or removed";
  for (const auto& [name, description] : before) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << name << " is gone";
    } else {
      EXPECT_TRUE(found->second == description) << name << " changed";
    }
  }
  for (const auto& [name, description] : after) {
    EXPECT_TRUE(before.count(name) != 0) << name << " appeared";
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, FaultTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& test) { return test.param.name; });

}  // namespace
}  // namespace quenlow::testing
