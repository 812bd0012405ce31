#include "engine/text.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/error.h"

namespace quenlow {
namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

// How often a byte occurs in RTF text, roughly, from the byte counts of WinHelp topic files written by
// Word and by help authoring tools: backslashes, small letters, digits and blanks make up most of a
// file (a control word every few bytes, hex pictures); braces, semicolons and capitals follow; most
// other punctuation is rare, and '*' (only in "{\*\" destinations) rarer still. Lower is rarer.
constexpr int ByteRank(unsigned char b) {
  if (b == '\\' || b == ' ' || b == '\r' || b == '\n' || (b >= 'a' && b <= 'z') ||
      (b >= '0' && b <= '9')) {
    return 4;
  }
  if (b == '{' || b == '}' || b == ';' || b == '-' || b == '\'' || (b >= 'A' && b <= 'Z')) return 3;
  if (b == '.' || b == ',' || b == ':' || b == '"' || b == '(' || b == ')' || b == '/' || b == '=' ||
      b == '\t') {
    return 2;
  }
  return 1;
}

struct Mode {
  bool wildcard;  // '?' in the pattern matches any byte
  bool fold;      // ASCII letters match in either case
};

// True when "pattern" agrees with the m bytes at "t" under "mode".
inline bool MatchesAt(const unsigned char* t, const unsigned char* pattern, std::size_t m, Mode mode) {
  for (std::size_t i = 0; i < m; ++i) {
    const unsigned char pb = pattern[i];
    const unsigned char tb = t[i];
    if (pb == tb || (mode.wildcard && pb == '?') || (mode.fold && CaseSwapTable[pb] == tb)) continue;
    return false;
  }
  return true;
}

// The offset of the leftmost match of the pattern at or after offset "from" in text[0, n), or
// kNotFound. REQUIRES: m >= 1.
//
// Every match has the anchor byte, a pattern byte that matches only itself (neither a wildcard nor,
// when folding, a letter), at the anchor's offset, so the search jumps with memchr from one
// occurrence of the anchor byte to the next and compares the whole pattern only there. Occurrences
// are met in ascending order, so the first candidate that matches is the leftmost match. The anchor
// is the rarest such byte in RTF. A folded pattern made of letters and wildcards only is anchored on
// a letter, looking for both of its cases; a pattern of wildcards only matches everywhere.
std::size_t Find(const unsigned char* text, std::size_t n, const unsigned char* pattern,
                 std::size_t m, std::size_t from, Mode mode) {
  if (m > n || from > n - m) return kNotFound;
  const std::size_t last = n - m;  // the last candidate offset

  std::size_t anchor = m;
  std::size_t letter = m;
  for (std::size_t i = 0; i < m; ++i) {
    const unsigned char pb = pattern[i];
    if (mode.wildcard && pb == '?') continue;
    if (mode.fold && CaseSwapTable[pb] != pb) {
      if (letter == m || ByteRank(pb) < ByteRank(pattern[letter])) letter = i;
      continue;
    }
    if (anchor == m || ByteRank(pb) < ByteRank(pattern[anchor])) anchor = i;
  }

  if (anchor != m) {
    const unsigned char a = pattern[anchor];
    const unsigned char* pos = text + from + anchor;
    const unsigned char* const end = text + last + anchor + 1;
    while (pos < end) {
      const auto* hit = static_cast<const unsigned char*>(
          std::memchr(pos, a, static_cast<std::size_t>(end - pos)));
      if (hit == nullptr) return kNotFound;
      const unsigned char* candidate = hit - anchor;
      if (MatchesAt(candidate, pattern, m, mode)) return static_cast<std::size_t>(candidate - text);
      pos = hit + 1;
    }
    return kNotFound;
  }

  if (letter != m) {
    const unsigned char lower = pattern[letter];
    const unsigned char upper = CaseSwapTable[lower];
    const unsigned char* pos = text + from + letter;
    const unsigned char* const end = text + last + letter + 1;
    // The next occurrence of each case at or after pos, or end when there is none.
    auto next = [&end](const unsigned char* p, unsigned char b) {
      const void* hit = std::memchr(p, b, static_cast<std::size_t>(end - p));
      return hit == nullptr ? end : static_cast<const unsigned char*>(hit);
    };
    const unsigned char* nextLower = next(pos, lower);
    const unsigned char* nextUpper = next(pos, upper);
    while (nextLower != end || nextUpper != end) {
      const unsigned char* hit = nextLower < nextUpper ? nextLower : nextUpper;
      const unsigned char* candidate = hit - letter;
      if (MatchesAt(candidate, pattern, m, mode)) return static_cast<std::size_t>(candidate - text);
      if (hit == nextLower) nextLower = next(hit + 1, lower);
      if (hit == nextUpper) nextUpper = next(hit + 1, upper);
    }
    return kNotFound;
  }

  return from;  // only wildcards: every candidate matches
}

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The search both scans share: "start" is the 1-based start, already known to be >= 1.
int32_t Scan(const std::string& text, const std::string& pattern, int64_t start, Mode mode) {
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  if (n == 0 || m == 0 || n > kMaxLength) return 0;
  if (static_cast<uint64_t>(start) > n) return 0;
  const std::size_t found = Find(Bytes(text), n, Bytes(pattern), m, static_cast<std::size_t>(start - 1), mode);
  return found == kNotFound ? 0 : static_cast<int32_t>(found + 1);
}

// The match positions of one ReplaceAll call: 32-bit offsets in ascending order, in a block that
// grows by 1024 entries at a time and keeps its entries through each growth.
class PositionList {
 public:
  static constexpr std::size_t kGrowth = 1024;

  PositionList() = default;
  PositionList(const PositionList&) = delete;
  PositionList& operator=(const PositionList&) = delete;
  ~PositionList() { std::free(entries_); }

  // Throws OutOfMemory when the block cannot grow; the entries stored so far stay.
  void Append(int32_t offset) {
    if (capacity_ <= count_) {
      const std::size_t capacity = capacity_ + kGrowth;
      void* block = std::realloc(entries_, capacity * sizeof(int32_t));
      if (block == nullptr) throw OutOfMemory(std::string(kOutOfMemory));
      entries_ = static_cast<int32_t*>(block);
      capacity_ = capacity;
    }
    entries_[count_++] = offset;
  }

  std::size_t size() const { return count_; }
  int32_t operator[](std::size_t i) const { return entries_[i]; }

 private:
  int32_t* entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

int32_t ScanWild(const std::string& text, const std::string& pattern, int32_t start) {
  if (start == 0) return 0;
  const int64_t magnitude = start < 0 ? -static_cast<int64_t>(start) : start;
  return Scan(text, pattern, magnitude, Mode{/*wildcard=*/true, /*fold=*/start < 0});
}

int32_t ScanExact(const std::string& text, const std::string& pattern, int32_t start) {
  if (start < 1) return 0;
  return Scan(text, pattern, start, Mode{/*wildcard=*/false, /*fold=*/false});
}

int32_t ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                   bool ignoreCase) {
  const std::size_t m = pattern.size();
  if (m == 0) return 0;
  const std::size_t n = text.size();
  if (n > kMaxLength) throw OutOfMemory(std::string(kOutOfMemory));

  // Gather: every search runs over the unchanged input and begins just after the previous match.
  const Mode mode = ignoreCase ? Mode{true, true} : Mode{false, false};
  const unsigned char* const in = Bytes(text);
  PositionList positions;
  for (std::size_t from = 0;;) {
    const std::size_t found = Find(in, n, Bytes(pattern), m, from, mode);
    if (found == kNotFound) break;
    positions.Append(static_cast<int32_t>(found));
    from = found + m;
  }
  if (positions.size() == 0) return 0;

  // Build the new text once, at its final length, from block copies.
  const std::size_t count = positions.size();
  const std::size_t r = replacement.size();
  const uint64_t length = static_cast<uint64_t>(n) - static_cast<uint64_t>(count) * m +
                          static_cast<uint64_t>(count) * r;
  if (length > kMaxLength) throw OutOfMemory(std::string(kOutOfMemory));
  std::string result;
  try {
    result.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kOutOfMemory));
  } catch (const std::length_error&) {
    throw OutOfMemory(std::string(kOutOfMemory));
  }
  char* out = result.data();
  std::size_t source = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto p = static_cast<std::size_t>(positions[i]);
    std::memcpy(out, text.data() + source, p - source);
    out += p - source;
    if (r > 0) {
      std::memcpy(out, replacement.data(), r);
      out += r;
    }
    source = p + m;
  }
  std::memcpy(out, text.data() + source, n - source);

  text = std::move(result);
  return static_cast<int32_t>(count);
}

}  // namespace quenlow
