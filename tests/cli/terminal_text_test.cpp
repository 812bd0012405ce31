// What a terminal is shown of bytes from a project: control characters escaped, text kept.
#include <gtest/gtest.h>

#include <string>

#include "cli/terminal.h"

namespace {

using namespace std::string_literals;

#ifndef _WIN32
TEST(TerminalSafe, EscapesControlCharactersAndKeepsText) {
  struct {
    std::string bytes;
    std::string shown;
  } const cases[] = {
      {"", ""},
      {"topics\\using.rtf ; main", "topics\\using.rtf ; main"},  // a backslash is text here
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b[2J\x1b]0;title\x07", "\\033[2J\\033]0;title\\007"},
      {"nul\0byte"s, "nul\\000byte"},
      {"\x7f", "\\177"},
      {"\x9b"
       "31m",
       "\\23331m"},  // a raw C1 control (CSI)
      {"\xc2\x9b"
       "31m",
       "\\302\\23331m"},                                                 // the same in UTF-8
      {"\xc2\xa0\xc3\xa4\xe2\x82\xac", "\xc2\xa0\xc3\xa4\xe2\x82\xac"},  // no-break space, a-umlaut, euro
      {"\xd1\x81\xd0\x90", "\xd1\x81\xd0\x90"},                          // Cyrillic: continuation bytes in 0x80..0x9F
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},                          // beyond the BMP
      {"\xE4nderung \xFC", "\xE4nderung \xFC"},                          // Windows-1252 letters: no control
      {"\xe2\x82", "\xe2\\202"},  // a sequence cut short: 0x82 alone is a C1 byte
      {"\xc2", "\xc2"},
      {"\xed\xa0\x80", "\xed\xa0\\200"},  // an encoded surrogate is no character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quenlow::cli::TerminalSafe(c.bytes), c.shown);
  }
}
#else
TEST(TerminalSafe, EscapesControlCharactersAndKeepsTheCodePagesCharacters) {
  struct {
    std::string bytes;
    std::string shown;
  } const cases[] = {
      {"topics\\using.rtf ; main", "topics\\using.rtf ; main"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b[2J\x1b]0;title\x07", "\\033[2J\\033]0;title\\007"},
      {"nul\0byte"s, "nul\\000byte"},
      {"\x7f", "\\177"},
      {"\x80uro \x8a\x9f", "\x80uro \x8a\x9f"},  // Windows-1252: euro sign, S and Y with marks
      {"\x83\x5c.rtf", "\x83\x5c.rtf"},            // Shift-JIS: a lead byte in 0x80..0x9F
      {"\xE4nderung \xFC", "\xE4nderung \xFC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quenlow::cli::TerminalSafe(c.bytes), c.shown);
  }
}
#endif

}  // namespace
