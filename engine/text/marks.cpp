#include "engine/text/marks.h"

#include <cstring>
#include <limits>

namespace quenlow {

int32_t CountLineBrokenMarks(std::string_view text) {
  // The scan looks for '*', which RTF text holds far more rarely than '\', with memchr, and then at
  // the bytes around it.
  constexpr std::string_view kWord = "\\footnote";
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  int32_t count = 0;
  const char* at = text.empty() ? nullptr : begin;
  while (at != nullptr && at < end) {
    const auto* star = static_cast<const char*>(std::memchr(at, '*', static_cast<std::size_t>(end - at)));
    if (star == nullptr) break;
    at = star + 1;
    if (star == begin || star[-1] != '\\') continue;
    const char* next = at;
    while (next < end && (*next == '\r' || *next == '\n')) ++next;
    if (next == at || static_cast<std::size_t>(end - next) < kWord.size()) continue;
    bool word = true;
    for (std::size_t i = 0; word && i < kWord.size(); ++i) {
      const char c = next[i];
      word = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) == kWord[i];
    }
    if (word && count < std::numeric_limits<int32_t>::max()) ++count;
    at = next;
  }
  return count;
}

}  // namespace quenlow
