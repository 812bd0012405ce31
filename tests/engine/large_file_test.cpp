// Files larger than the buffers the repair keeps, which it reads in pieces, and second runs that find
// nothing to repair, which write no byte: the same files, bytes and outcomes as a repair of the whole
// content in memory, and the file's identity kept where nothing changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/text/marks.h"
#include "engine/text/stream_replace.h"
#include "engine/text/text.h"
#include "support/by_name.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;
using Names = std::vector<std::string>;

constexpr std::size_t kPiece = StreamReplacer::kPieceBytes;

// About "size" bytes of topic RTF with an occurrence cut at every piece boundary of the stream (one
// byte of it before the boundary, then two, ...), line-broken marks, and one made by the repair
// itself ("\*" and a line break before "\*\footnote").
std::string LargeContent(std::size_t size) {
  std::mt19937 random(5);
  std::string text = "{\\rtf1\\ansi\r\n";
  const std::string occurrence = "\\*\\FootNote";
  std::size_t cut = 1;
  while (text.size() < size) {
    const std::size_t boundary = (text.size() / kPiece + 1) * kPiece;
    while (text.size() + cut + 32 < boundary) {
      switch (random() % 6) {
        case 0: text += "{\\*\\footnote x}"; break;
        case 1: text += "{\\*\r\n\\footnote y}"; break;
        case 2: text += "{\\*\n\\*\\footnote z}"; break;
        case 3: text += "{\\*\\*\\footnote w}"; break;
        default: text += " text of a topic\\par\r\n"; break;
      }
    }
    text.append(boundary - cut - text.size(), ' ');
    text += occurrence;
    cut = cut % (occurrence.size() - 1) + 1;
  }
  return text + "}";
}

struct Expected {
  std::string text;
  int32_t replaced;
  int32_t marks;
};

Expected RepairedWhole(std::string text) {
  const int32_t replaced = ReplaceAll(text, kFootnotePattern, kFootnoteReplacement, true);
  const int32_t marks = CountLineBrokenMarks(text);
  return {std::move(text), replaced, marks};
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class LargeFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// Sizes on both sides of the limit below which a file is read whole.
class RepairSizes : public LargeFileTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(RepairSizes, FirstAndSecondRunGiveTheRepairOfTheWholeContent) {
  const std::string original = LargeContent(GetParam());
  const std::string p = dir.Write("big.rtf", original);
  const ino_t before = Inode(p);
  const Expected once = RepairedWhole(original);
  ASSERT_GT(once.replaced, 0);

  const InspectResult inspected = InspectFile("big.rtf", dir.path());
  EXPECT_EQ(inspected.counts.occurrences, once.replaced);
  EXPECT_EQ(inspected.counts.marks, once.marks);
  // Listed three times, the file is repaired three times in one run: what is predicted for each
  // listing before anything is repaired, through the repairs of the listings before it, is what the
  // runs below count.
  RepairPlan listedThrice;
  listedThrice.Add({"big.rtf", "big.rtf", "big.rtf"}, dir.path());
  const InspectResult predicted[] = {InspectFile(listedThrice, 0), InspectFile(listedThrice, 1),
                                     InspectFile(listedThrice, 2)};

  const RepairResult first = RepairFile("big.rtf", dir.path());
  EXPECT_EQ(first.counts.occurrences, once.replaced);
  EXPECT_EQ(first.counts.marks, once.marks);
  EXPECT_EQ(predicted[0].counts, first.counts);
  EXPECT_EQ(first.backup, BackupOutcome::Made);
  ASSERT_EQ(ReadBytes(p), once.text) << "not the repair of the whole content";
  EXPECT_EQ(ReadBytes(dir / "big.rtk"), original);
  EXPECT_EQ(Inode(dir / "big.rtk"), before) << "the backup is the file that stood at P";
  EXPECT_EQ(dir.List(), (Names{"big.rtf", "big.rtk"}));

  // The second run repairs what the first made (a mark before an occurrence), the third finds
  // nothing and leaves the file's bytes as they are.
  const Expected twice = RepairedWhole(once.text);
  const RepairResult second = RepairFile("big.rtf", dir.path());
  EXPECT_EQ(second.counts.occurrences, twice.replaced);
  EXPECT_EQ(predicted[1].counts, second.counts);
  EXPECT_EQ(second.backup, BackupOutcome::Kept);
  ASSERT_EQ(ReadBytes(p), twice.text);
  const ino_t repaired = Inode(p);
  const RepairResult third = RepairFile("big.rtf", dir.path());
  EXPECT_EQ(third.counts.occurrences, 0);
  EXPECT_EQ(third.counts.marks, twice.marks);
  EXPECT_EQ(predicted[2].counts, third.counts);
  EXPECT_EQ(third.backup, BackupOutcome::Kept);
  ASSERT_EQ(ReadBytes(p), twice.text);
  EXPECT_EQ(Inode(p), repaired) << "a run that changes nothing keeps the file";
  EXPECT_EQ(ReadBytes(dir / "big.rtk"), original);
  EXPECT_EQ(dir.List(), (Names{"big.rtf", "big.rtk"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RepairSizes, ::testing::Values(std::size_t{3000}, std::size_t{20} << 20),
                         [](const ::testing::TestParamInfo<std::size_t>& size) {
                           return size.param < (1u << 20) ? "Small" : "LargerThanTheBuffers";
                         });

// A run that finds nothing keeps the file's identity: its other names see the same file, its mode
// stays. A file that is one with its backup (a link left by a killed run) is parted from it.
TEST_F(LargeFileTest, NothingToRepairKeepsTheFileButPartsItFromItsBackup) {
  for (const std::size_t size : {std::size_t{2000}, std::size_t{12} << 20}) {
    SCOPED_TRACE(size);
    const std::string clean = RepairedWhole(RepairedWhole(LargeContent(size)).text).text;
    const std::string p = dir.Write("a.rtf", clean);
    dir.Write("a.rtk", "older backup");
    ASSERT_EQ(::link(p.c_str(), (dir / "other-name.rtf").c_str()), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0604), 0);
    const ino_t inode = Inode(p);
    const RepairResult kept = RepairFile("a.rtf", dir.path());
    EXPECT_EQ(kept.counts.occurrences, 0);
    EXPECT_EQ(kept.backup, BackupOutcome::Kept);
    EXPECT_EQ(Inode(p), inode);
    EXPECT_EQ(Inode(dir / "other-name.rtf"), inode);
    EXPECT_EQ(ReadBytes(p), clean);
    EXPECT_EQ(ReadBytes(dir / "a.rtk"), "older backup");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(dir.List(), (Names{"a.rtf", "a.rtk", "other-name.rtf"}));

    ASSERT_EQ(::unlink((dir / "a.rtk").c_str()), 0);
    ASSERT_EQ(::link(p.c_str(), (dir / "a.rtk").c_str()), 0);
    const RepairResult parted = RepairFile("a.rtf", dir.path());
    EXPECT_EQ(parted.counts.occurrences, 0);
    EXPECT_NE(Inode(p), Inode(dir / "a.rtk")) << "P and B must no longer be one file";
    EXPECT_EQ(Inode(dir / "a.rtk"), inode);
    EXPECT_EQ(ReadBytes(p), clean);
    EXPECT_EQ(ReadBytes(dir / "a.rtk"), clean);
    for (const char* name : {"a.rtf", "a.rtk", "other-name.rtf"}) ASSERT_EQ(::unlink((dir / name).c_str()), 0);
  }
}

// In a child whose file-size limit is far below the file: the rewrite of a file read in pieces stops
// part-way and leaves the files as they were; a run that finds nothing to repair writes no byte, so
// the limit does not stop it, and the file keeps its bytes.
TEST_F(LargeFileTest, AWriteRefusedPartWayLosesNothing) {
  const std::string original = LargeContent(std::size_t{10} << 20);
  const std::string clean = RepairedWhole(RepairedWhole(original).text).text;
  struct Case {
    const char* what;
    std::string content;
    bool backup;
    bool refused;  // with "Stream write error"
  } const cases[] = {{"first repair", original, false, true},
                     {"later repair", original, true, true},
                     {"nothing to repair", clean, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir folder;
    const std::string p = folder.Write("a.rtf", c.content);
    if (c.backup) folder.Write("a.rtk", "older backup");
    const ino_t inode = Inode(p);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{std::size_t{4} << 20, std::size_t{4} << 20};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      try {
        RepairFile("a.rtf", folder.path());
      } catch (const Error& e) {
        ::_exit(c.refused && std::string(e.what()) == "Stream write error" ? 0 : 3);
      }
      ::_exit(c.refused ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadBytes(p), c.content);
    EXPECT_EQ(Inode(p), inode);
    EXPECT_EQ(folder.List(), (c.backup ? Names{"a.rtf", "a.rtk"} : Names{"a.rtf"}));
    if (c.backup) {
      EXPECT_EQ(ReadBytes(folder / "a.rtk"), "older backup");
    }
  }
}

}  // namespace
}  // namespace quenlow
