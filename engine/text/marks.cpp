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

namespace {

bool LineBreak(char c) { return c == '\r' || c == '\n'; }

// Where in "text" a mark that its end cuts short could begin: before the last 8 bytes that are no
// line breaks (a part of "\footnote", or the "\*" itself), the line breaks before them, and the
// two bytes of "\*". Returns 0 when that reaches the start of "text" (all of it may be needed).
std::size_t OpenMarkStart(std::string_view text) {
  std::size_t at = text.size();
  for (int n = 0; n < 8 && at > 0 && !LineBreak(text[at - 1]); ++n) --at;
  while (at > 0 && LineBreak(text[at - 1])) --at;
  return at >= 2 ? at - 2 : 0;
}

}  // namespace

void LineBrokenMarkCounter::Feed(std::string_view piece) {
  if (piece.empty()) return;
  // The marks that begin in the kept end and end in this piece: they end within its line breaks
  // and the 9 bytes of "\footnote" after them.
  if (!tail_.empty()) {
    std::size_t lead = piece.front() == '*' ? 1 : 0;  // the "*" of a mark whose backslash is kept
    while (lead < piece.size() && LineBreak(piece[lead])) ++lead;
    const std::string_view head = piece.substr(0, lead + 9 < piece.size() ? lead + 9 : piece.size());
    joined_.assign(tail_);
    joined_.append(head);
    count_ += CountLineBrokenMarks(joined_) - CountLineBrokenMarks(tail_) - CountLineBrokenMarks(head);
  }
  count_ += CountLineBrokenMarks(piece);
  const std::size_t start = OpenMarkStart(piece);
  if (start > 0) {
    tail_.assign(piece.substr(start));
  } else {
    tail_.append(piece);
    tail_.erase(0, OpenMarkStart(tail_));
  }
}

int32_t LineBrokenMarkCounter::count() const {
  return count_ < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(count_)
                                                       : std::numeric_limits<int32_t>::max();
}

void LineBrokenMarkCounter::Restart() {
  tail_.clear();
  count_ = 0;
}

}  // namespace quenlow
