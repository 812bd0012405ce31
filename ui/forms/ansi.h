// Display form of ANSI texts.
//
// Listed names, paths and messages are byte strings in the system's ANSI code page. On the screen
// they are shown as Unicode: a text that is valid UTF-8 as a whole is taken as UTF-8 (so that the
// native names of this system read right), any other text as Windows-1252, byte by byte.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::forms {

// True when "bytes" is well-formed UTF-8: shortest forms only, no surrogates, nothing past
// U+10FFFF. NUL bytes are allowed.
bool IsValidUtf8(std::string_view bytes);

// Returns "bytes" unchanged when it is valid UTF-8, else its Windows-1252 reading in UTF-8. The five
// byte values that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the C1
// control characters of the same number, as the system's own conversion does.
std::string AnsiToUtf8(std::string_view bytes);

}  // namespace quenlow::forms
