/*
 * Feeds LineLengths short texts whose characters are all one unit wide, and compares the lines
 * that its lengths cut out with a table of expected ones.
 */
#include "ui/forms/fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlow::forms {
namespace {

// "text" broken into lines of "width" characters, each character one wide; '|' marks a place where
// no line may end.
std::vector<std::string> Broken(const std::string& text, int width) {
  std::string plain;
  std::vector<bool> ends;
  for (const char c : text) {
    if (c == '|') {
      // The mark clears the flag of the character before it, so a text must not begin with '|'. In
      // "abc|defg" it is 'c' that loses its flag, and at width 3 the first line is "ab".
      ends.back() = false;
    } else {
      plain += c;
      ends.push_back(true);
    }
  }
  // A run's width is simply its count, so the limit is in characters. U'\0' stands in for a
  // character after which no line may end.
  const std::vector<int> lengths = LineLengths(
      static_cast<int>(plain.size()), width, [](int, int count) { return count; },
      [&](int i) { return ends[static_cast<std::size_t>(i)] ? static_cast<char32_t>(plain[static_cast<std::size_t>(i)]) : U'\0'; });
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (const int length : lengths) {
    lines.push_back(plain.substr(at, static_cast<std::size_t>(length)));
    at += static_cast<std::size_t>(length);
  }
  // substr quietly clips a last length that is too long, so the sum is checked as well.
  EXPECT_EQ(at, plain.size()) << "every character is on a line";
  return lines;
}

TEST(LineLengths, BreaksLongNamesWhereTheyBreakBest) {
  const struct {
    const char* what;
    std::string text;
    int width;
    std::vector<std::string> lines;
  } cases[] = {
      {"fits", "short.rtf", 20, {"short.rtf"}},
      {"empty", "", 5, {}},
      {"exactly the width", "abcde", 5, {"abcde"}},
      {"after a blank", "a long name.rtf", 8, {"a long ", "name.rtf"}},
      {"after the last break that fits", "one_two_three", 9, {"one_two_", "three"}},
      {"at a folder's end", "docs\\chapter\\x.rtf", 10, {"docs\\", "chapter\\x.", "rtf"}},
      {"anywhere where nothing else fits", "abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"not inside a double-byte character", "abc|defg", 3, {"ab", "cde", "fg"}},
      {"one character where even one is too wide", "abc", 0, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Broken(c.text, c.width), c.lines);
  }
}

}  // namespace
}  // namespace quenlow::forms
