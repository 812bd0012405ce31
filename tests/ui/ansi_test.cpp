#include "ui/forms/ansi.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow::forms {
namespace {

TEST(AnsiToUtf8, TakesValidUtf8AsItIsAndAnythingElseAsWindows1252) {
  const struct {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"ASCII", "intro.rtf", "intro.rtf"},
      {"empty", "", ""},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"UTF-8 two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"UTF-8 four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"Latin-1 range", "caf\xE9", "caf\xC3\xA9"},
      {"the 0x80 row", "\x80\x85\x99\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x84\xA2\xC5\xB8"},
      {"undefined bytes become C1 controls", "\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"one bad byte makes the whole text 1252", "\xC3\xA9 \xE9", "\xC3\x83\xC2\xA9 \xC3\xA9"},
      {"overlong form", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
      {"cut short at the end", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnsiToUtf8(c.bytes), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace quenlow::forms
