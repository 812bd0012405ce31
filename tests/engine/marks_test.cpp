#include "engine/text/marks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(CountLineBrokenMarks, CountsMarksSeparatedFromTheFootnoteByLineBreaksOnly) {
  struct {
    std::string text;
    int32_t count;
  } const cases[] = {
      {"", 0},
      {"\\*\\footnote", 0},  // side by side: the repair's own case
      {"\\*\r\n\\footnote", 1},
      {"\\*\n\\footnote", 1},
      {"\\*\r\\footnote", 1},
      {"\\*\r\n\r\n\n\\footnote", 1},  // several line breaks, empty lines between
      {"\\*\n\\FootNote", 1},          // any letter case
      {"\\* \\footnote", 0},           // a blank is no line break
      {"\\*\n \\footnote", 0},
      {"\\*\t\\footnote", 0},
      {"\\*\n\\footnot", 0},    // cut short at the end
      {"\\*\n\\footnotes", 1},  // the repair looks no further than the word either
      {"\\*\n", 0},
      {"\\*\n\\*\n\\footnote", 1},  // only the mark next to the word
      {"\\*\\*\n\\footnote", 1},
      {"{\\*\r\n\\footnote a}{\\*\\footnote b}{\\*\n\\FOOTNOTE c}", 2},
      {"\\*\n\0\\footnote"s, 0},
      {"x\0\\*\n\\footnote"s, 1},  // bytes after a NUL count like all others
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(quenlow::CountLineBrokenMarks(c.text), c.count);
  }
}

}  // namespace
