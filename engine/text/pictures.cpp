#include "engine/text/pictures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/text/search.h"

namespace quenlow {
namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return lower;
}

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The keywords of a reference, in small letters.
constexpr std::array<std::string_view, 9> kKeywords = {"bmc", "bml", "bmr", "bmct", "bmlt", "bmrt",
                                                       "bmcwd", "bmlwd", "bmrwd"};

// The control words that end a paragraph (or more), which no reference spans.
bool EndsParagraph(std::string_view word) { return word == "par" || word == "sect" || word == "page"; }

// The first '{' at or after "from" that may be escaped: the one at "from" itself (the backslashes
// before it may end the piece before), or one right after a backslash; or npos. A brace after any
// other byte opens a group, and RTF has one every few bytes: they are passed over 32 at a time where
// the processor can.
std::size_t NextBraceAfterBackslash(std::string_view bytes, std::size_t from) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (from >= n) return std::string_view::npos;
  if (p[from] == '{') return from;
  std::size_t at = from + 1;
#ifdef QUENLOW_X86_VECTOR_GATHER
  if (search::HasAvx2()) at = search::BraceAfterBackslashAvx2(p, n, at);
#endif
  while (at < n) {
    const void* brace = std::memchr(p + at, '{', n - at);
    if (brace == nullptr) return std::string_view::npos;
    at = static_cast<std::size_t>(static_cast<const char*>(brace) - p);
    if (p[at - 1] == '\\') return at;
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace

void PictureScanner::Continue(const char* begin, const char* end) {
  // The backslashes that end the bytes before, up to where reading stopped in them: a "{" right
  // at the start of these bytes may be escaped by them.
  if (!Reading()) {
    const std::size_t span = size_ - stop_;
    const std::size_t run = trailing_ < span ? trailing_ : span;
    carried_ = run == span ? carried_ + run : run;
  } else {
    carried_ = 0;
  }
  piece_ = begin;
  size_ = static_cast<std::size_t>(end - begin);
  trailing_ = 0;
  while (trailing_ < size_ && end[-1 - static_cast<std::ptrdiff_t>(trailing_)] == '\\') ++trailing_;
  stop_ = Read(0);
}

void PictureScanner::Brace(const char* at) {
  const auto offset = static_cast<std::size_t>(at - piece_);
  if (offset < stop_) return;  // read already
  std::size_t run = 0;
  while (run < offset - stop_ && at[-1 - static_cast<std::ptrdiff_t>(run)] == '\\') ++run;
  if (run == offset - stop_) run += carried_;
  if (run % 2 == 0) return;
  Open();
  stop_ = Read(offset + 1);
  carried_ = 0;  // what stands before piece_ is before the reference
}

void PictureScanner::Feed(std::string_view bytes) {
  Continue(bytes.data(), bytes.data() + bytes.size());
  for (std::size_t from = stop_; from < bytes.size();) {
    const std::size_t brace = NextBraceAfterBackslash(bytes, from);
    if (brace == std::string_view::npos) break;
    Brace(bytes.data() + brace);
    from = stop_ > brace ? stop_ : brace + 1;
  }
}

std::size_t PictureScanner::Read(std::size_t from) {
  std::size_t i = from;
  while (i < size_ && Reading()) {
    if (Step(piece_[i])) ++i;
  }
  return i;
}

bool PictureScanner::Step(char c) {
  switch (state_) {
    case State::Text:
      if (c == '\\') {
        state_ = State::Backslash;
      } else if (c != '{' && c != '}' && c != '\r' && c != '\n') {
        Character(c);
      }
      return true;
    case State::Backslash:
      if (IsLetter(c)) {
        word_.assign(1, c);
        state_ = State::Word;
        return true;
      }
      if (c == '\'') {
        hexDigits_ = 0;
        hex_ = 0;
        state_ = State::Hex;
        return true;
      }
      if (c == '{') {
        Open();
      } else if (c == '}') {
        Close();
      } else if (c == '\\') {
        Character(c);
      } else if (c == '\r' || c == '\n') {
        Break();  // "\" before a line end is a paragraph's end
      }
      state_ = State::Text;
      return true;
    case State::Word:
    case State::Parameter:
      if (state_ == State::Word && IsLetter(c)) {
        if (word_.size() < 32) word_ += c;
        return true;
      }
      if (IsDigit(c) || (state_ == State::Word && c == '-')) {
        state_ = State::Parameter;
        return true;
      }
      if (EndsParagraph(word_)) Break();
      state_ = State::Text;
      return c == ' ';  // the blank after a control word belongs to it; anything else is read again
    case State::Hex: {
      const int value = HexValue(c);
      if (value < 0) {  // a broken "\'": what follows is text again
        state_ = State::Text;
        return false;
      }
      hex_ = hex_ * 16 + static_cast<unsigned>(value);
      if (++hexDigits_ == 2) {
        Character(static_cast<char>(hex_));
        state_ = State::Text;
      }
      return true;
    }
  }
  return true;
}

void PictureScanner::Open() {
  inReference_ = true;
  reference_.clear();
}

void PictureScanner::Close() {
  if (!inReference_) return;
  inReference_ = false;
  Take(reference_);
}

void PictureScanner::Character(char c) {
  if (!inReference_) return;
  reference_ += c;
  if (reference_.size() > kMaxReference) Break();
}

void PictureScanner::Break() {
  inReference_ = false;
  reference_.clear();
}

void PictureScanner::Take(std::string_view text) {
  const std::size_t end = text.find_first_of(kBlanks);
  if (end == std::string_view::npos) return;
  const std::string keyword = AsciiLower(text.substr(0, end));
  if (std::find(kKeywords.begin(), kKeywords.end(), keyword) == kKeywords.end()) return;
  std::string_view names = text.substr(end);
  for (;;) {
    const std::size_t semicolon = names.find(';');
    const std::string_view name = Trimmed(names.substr(0, semicolon));
    if (!name.empty()) {
      std::string folded = AsciiLower(name);
      if (std::find(folded_.begin(), folded_.end(), folded) == folded_.end()) {
        folded_.push_back(std::move(folded));
        names_.emplace_back(name);
      }
    }
    if (semicolon == std::string_view::npos) break;
    names.remove_prefix(semicolon + 1);
  }
}

std::vector<std::string> PictureReferences(std::string_view rtf) {
  // A reference begins with "\{": text without one has none.
  if (rtf.find("\\{") == std::string_view::npos) return {};
  PictureScanner scanner;
  scanner.Feed(rtf);
  return scanner.names();
}

}  // namespace quenlow
