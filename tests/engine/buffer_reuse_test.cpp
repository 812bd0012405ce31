// Buffers kept from one call or file for the next: they never let bytes of an earlier text into a
// later one, a long position list gives the same result as a short one, and a rewritten file keeps
// its permission bits whatever the file mask takes off a new file.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "engine/repair.h"
#include "engine/text/text.h"
#include "support/by_name.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

std::string Repaired(const std::string& text) { return quenlow::testing::ModelRepair(text).text; }

// A topic-like text of about "size" bytes with a match every "spacing" bytes or so.
std::string Text(std::size_t size, std::size_t spacing, char filler) {
  std::string text;
  while (text.size() < size) {
    text += "{\\*\\FootNote x}";
    text.append(spacing, filler);
  }
  return text;
}

// Texts of falling and rising sizes, one after another on the same thread, as the files of a run:
// each result must be exactly the repair of its own input.
TEST(BufferReuse, ReplaceAllResultHoldsOnlyItsOwnText) {
  const std::vector<std::string> texts = {
      Text(3 << 20, 40, 'a'),   // large: leaves large buffers behind
      Text(1000, 10, 'b'),      // much shorter, from the same buffers
      "\\*\\footnote",          // the whole text one match
      Text(1 << 20, 5, 'c'),    // longer again, but within the kept capacity
      "no match here",          // untouched, buffers stay as they are
      Text(5 << 20, 300, 'd'),  // longer than any kept buffer
      Text(64, 3, 'e'),
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    std::string text = texts[i];
    ReplaceAll(text, "\\*\\footnote", "\\footnote", true);
    EXPECT_EQ(text.size(), Repaired(texts[i]).size());
    EXPECT_TRUE(text == Repaired(texts[i]));
  }
}

// Position lists past the size at which they are kept in a reserved region rather than on the heap.
TEST(BufferReuse, LongPositionListsGiveTheSameResult) {
  struct Case {
    std::size_t pairs;  // "ab" repeated: one match of "A" per pair
  };
  for (const Case c : {Case{200'000}, Case{300'000}, Case{1'000'000}}) {
    SCOPED_TRACE(c.pairs);
    std::string text;
    for (std::size_t i = 0; i < c.pairs; ++i) text += "ab";
    EXPECT_EQ(ReplaceAll(text, "A", "", true), static_cast<int32_t>(c.pairs));
    EXPECT_TRUE(text == std::string(c.pairs, 'b'));
  }
  const std::string dense = Text(8 << 20, 0, ' ');
  std::string text = dense;
  EXPECT_EQ(ReplaceAll(text, "\\*\\footnote", "\\footnote", true), static_cast<int32_t>(dense.size() / 15));
  EXPECT_TRUE(text == Repaired(dense));
}

std::string Name(std::size_t i) {
  std::string name = std::to_string(i);
  name.insert(0, 1, 'f');
  return name;
}

// Files of falling and rising sizes repaired in one run: each rewritten file and each backup holds
// its own bytes only, although the content buffers are kept from file to file.
TEST(BufferReuse, RepairedFilesHoldOnlyTheirOwnBytes) {
  TempDir dir;
  const std::vector<std::string> contents = {
      Text(2 << 20, 100, 'x'), Text(5000, 20, 'y'), "", Text(300'000, 7, 'z'), "plain text without an occurrence",
      Text(3 << 20, 1000, 'w')};
  for (std::size_t i = 0; i < contents.size(); ++i) {
    dir.Write(Name(i) + ".rtf", contents[i]);
  }
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = Name(i);
    RepairFile(name + ".rtf", dir.path());
    EXPECT_TRUE(ReadBytes(dir / (name + ".rtf")) == Repaired(contents[i]));
    EXPECT_TRUE(ReadBytes(dir / (name + ".rtk")) == contents[i]);
  }
  // The second run finds nothing to repair, reading each file into the same buffers.
  for (std::size_t i = contents.size(); i-- > 0;) {
    SCOPED_TRACE(i);
    const std::string name = Name(i);
    RepairFile(name + ".rtf", dir.path());
    EXPECT_TRUE(ReadBytes(dir / (name + ".rtf")) == Repaired(contents[i]));
  }
}

#ifndef _WIN32
// The new file is created with the old one's mode, which the file mask may cut: the mode must be
// restored, and no temporary file may stay behind.
TEST(BufferReuse, RewriteKeepsModeUnderFileMask) {
  struct Case {
    mode_t mask;
    mode_t mode;
  };
  const Case cases[] = {{022, 0644}, {022, 0666}, {077, 0644}, {022, 0600}, {0, 0751}, {027, 0604}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mask " << std::oct << c.mask << ", mode " << c.mode);
    TempDir dir;
    const std::string p = dir.Write("a.rtf", "{\\*\\footnote x}");
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    const mode_t old = ::umask(c.mask);
    RepairFile("a.rtf", dir.path());  // makes the backup
    RepairFile("a.rtf", dir.path());  // finds nothing to repair: the file keeps its bytes
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadBytes(p), "{\\footnote x}");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.rtf", "a.rtk"}));
  }
}
#endif  // POSIX file modes

}  // namespace
}  // namespace quenlow
