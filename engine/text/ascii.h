// Letter case of ASCII, the one case rule of the engine's names and headers: only 'A'..'Z' and
// 'a'..'z' have a case; every other byte, 0x80..0xFF included, is only equal to itself.
#pragma once

#include <string_view>

namespace quenlow {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when "a" and "b" have the same length and equal bytes once ASCII letters are taken in one case.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace quenlow
