#include "engine/marks.h"

#include <limits>

namespace quenlow {

int32_t CountLineBrokenMarks(std::string_view text) {
  constexpr std::string_view kMark = "\\*";
  constexpr std::string_view kWord = "\\footnote";
  int32_t count = 0;
  std::size_t at = text.find(kMark);
  while (at != std::string_view::npos) {
    std::size_t next = at + kMark.size();
    const std::size_t breaksStart = next;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
    bool word = next > breaksStart && text.size() - next >= kWord.size();
    for (std::size_t i = 0; word && i < kWord.size(); ++i) {
      const char c = text[next + i];
      word = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) == kWord[i];
    }
    if (word && count < std::numeric_limits<int32_t>::max()) ++count;
    at = text.find(kMark, next > breaksStart ? next : breaksStart);
  }
  return count;
}

}  // namespace quenlow
