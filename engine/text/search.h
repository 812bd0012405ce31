// The search under ReplaceAll and StreamReplacer: how one pattern is found in a buffer of bytes.
//
// Internal to the engine: text.cpp and stream_replace.cpp share it so that a text replaced whole and
// one replaced in pieces are searched by the very same code.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/text/text.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quenlow::search {

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// A set of bytes below 0x80, as a table and as two tables of 16 for vector compares: byte b is in
// the set when it is the byte of its low four bits in either table ("first" or "second"; a slot no
// member takes holds 0xFF, which no byte below 0x80 equals), so that a vector of bytes is tested
// with a shuffle and a compare per table. At most two members may share their low four bits.
// Besides them, one byte "escaped" (0 for none) is in the set where it stands right after a
// backslash, as "\{" does: RTF has a group brace every few bytes, and an escaped brace rarely.
struct ByteSet {
  bool has[256] = {};
  unsigned char first[16] = {};
  unsigned char second[16] = {};
  unsigned char escaped = 0;
  // The byte that vector compares take for "escaped": without one, a member of the set, whose hits
  // after a backslash are hits anyway. "bytes" must not be empty.
  unsigned char vectorEscaped = 0;
  constexpr explicit ByteSet(const char* bytes, char escapedByte = 0)
      : escaped(static_cast<unsigned char>(escapedByte)),
        vectorEscaped(static_cast<unsigned char>(escapedByte != 0 ? escapedByte : bytes[0])) {
    for (unsigned slot = 0; slot < 16; ++slot) first[slot] = second[slot] = 0xFF;
    for (; *bytes != 0; ++bytes) {
      const auto b = static_cast<unsigned char>(*bytes);
      if (b >= 0x80) throw "a ByteSet holds bytes below 0x80 only";
      has[b] = true;
      unsigned char& slot = first[b & 15] == 0xFF || first[b & 15] == b ? first[b & 15] : second[b & 15];
      if (slot != 0xFF && slot != b) throw "three members of a ByteSet share their low four bits";
      slot = b;
    }
  }
  // Whether text[at] is in the set.
  bool At(const unsigned char* text, std::size_t at) const {
    const unsigned char b = text[at];
    return has[b] || (escaped != 0 && b == escaped && at > 0 && text[at - 1] == '\\');
  }
};

// What FindAll reports beside the occurrences: nothing, or (AlsoBytes) the offsets of the bytes of
// a set.
struct NoByte {};
template <typename OnByte>
struct AlsoBytes {
  const ByteSet& set;
  std::size_t from;  // bytes before this offset are not reported
  OnByte onByte;
};
template <typename OnByte>
AlsoBytes(const ByteSet&, std::size_t, OnByte) -> AlsoBytes<OnByte>;

// Whether FindAll may use a vector gather where the processor has one (tests turn it off to check
// the portable path on every machine), and how many blocks of 64 candidates vector gathers have
// taken so far.
inline std::atomic<bool> vectorGatherAllowed{true};
inline std::atomic<uint64_t> vectorGatherBlocks{0};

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

// How one pattern is searched for under one mode, worked out once per search or ReplaceAll call.
//
// Every match has the anchor byte, a pattern byte that matches only itself (neither a wildcard nor,
// when folding, a letter), at the anchor's offset, so the search jumps with memchr from one
// occurrence of the anchor byte to the next and compares the whole pattern only there. Occurrences
// are met in ascending order, so the first candidate that matches is the leftmost match. The anchor
// is the rarest such byte in RTF. A folded pattern made of letters and wildcards only is anchored on
// a letter, looking for both of its cases; a pattern of wildcards only matches everywhere.
class Searcher {
 public:
  Searcher(const unsigned char* pattern, std::size_t m, Mode mode)
      : pattern_(pattern), m_(m), mode_(mode), anchor_(m), letter_(m) {
    for (std::size_t i = 0; i < m; ++i) {
      const unsigned char pb = pattern[i];
      if (mode.wildcard && pb == '?') continue;
      if (mode.fold && CaseSwapTable[pb] != pb) {
        if (letter_ == m || ByteRank(pb) < ByteRank(pattern[letter_])) letter_ = i;
        continue;
      }
      if (anchor_ == m || ByteRank(pb) < ByteRank(pattern[anchor_])) anchor_ = i;
    }
    // Patterns of 8 to 16 bytes, the repair's among them, are compared as two 64-bit words that
    // overlap in the middle: the bits that must agree (all of a byte, all but bit 0x20 of a folded
    // letter, none of a wildcard) are masked and compared at once.
    if (m >= 8 && m <= 16) {
      unsigned char want[16] = {};
      unsigned char keep[16] = {};
      for (std::size_t i = 0; i < m; ++i) {
        const unsigned char pb = pattern[i];
        const bool any = mode.wildcard && pb == '?';
        const bool folded = mode.fold && CaseSwapTable[pb] != pb;
        keep[i] = static_cast<unsigned char>(any ? 0x00 : folded ? 0xDF : 0xFF);
        want[i] = static_cast<unsigned char>(pb & keep[i]);
      }
      std::memcpy(&want0_, want, 8);
      std::memcpy(&keep0_, keep, 8);
      std::memcpy(&want1_, want + m - 8, 8);
      std::memcpy(&keep1_, keep + m - 8, 8);
      words_ = true;
    }
  }

  // The offset of the leftmost match at or after offset "from" in text[0, n), or kNotFound.
  std::size_t Find(const unsigned char* text, std::size_t n, std::size_t from) {
    const std::size_t m = m_;
    if (m > n || from > n - m) return kNotFound;
    const std::size_t last = n - m;  // the last candidate offset

    if (anchor_ != m) {
      const unsigned char a = pattern_[anchor_];
      const unsigned char* pos = text + from + anchor_;
      const unsigned char* const end = text + last + anchor_ + 1;
      while (pos < end) {
        const auto* hit = static_cast<const unsigned char*>(
            std::memchr(pos, a, static_cast<std::size_t>(end - pos)));
        if (hit == nullptr) return kNotFound;
        const unsigned char* candidate = hit - anchor_;
        if (MatchesAt(candidate)) return static_cast<std::size_t>(candidate - text);
        pos = hit + 1;
      }
      return kNotFound;
    }

    if (letter_ != m) {
      const unsigned char lower = pattern_[letter_];
      const unsigned char upper = CaseSwapTable[lower];
      const unsigned char* pos = text + from + letter_;
      const unsigned char* const end = text + last + letter_ + 1;
      // The next occurrence of each case at or after p, or end when there is none. What an earlier
      // call on the same text found stays valid for a later start, so a search that continues
      // where the last one stopped (as ReplaceAll's do) never scans for a case twice: without
      // this, a case that is rare or absent would be scanned for up to the end at every match.
      if (cache_.text != text || cache_.end != end) cache_ = Cache{text, end, {}, {}};
      auto next = [&end](const unsigned char* p, unsigned char b, Cache::Next& known) {
        if (known.from != nullptr && known.from <= p && known.at >= p) return known.at;
        const void* hit = std::memchr(p, b, static_cast<std::size_t>(end - p));
        known = {p, hit == nullptr ? end : static_cast<const unsigned char*>(hit)};
        return known.at;
      };
      const unsigned char* nextLower = next(pos, lower, cache_.lower);
      const unsigned char* nextUpper = next(pos, upper, cache_.upper);
      while (nextLower != end || nextUpper != end) {
        const unsigned char* hit = nextLower < nextUpper ? nextLower : nextUpper;
        const unsigned char* candidate = hit - letter_;
        if (MatchesAt(candidate)) return static_cast<std::size_t>(candidate - text);
        if (hit == nextLower) nextLower = next(hit + 1, lower, cache_.lower);
        if (hit == nextUpper) nextUpper = next(hit + 1, upper, cache_.upper);
      }
      return kNotFound;
    }

    return from;  // only wildcards: every candidate matches
  }

  std::size_t size() const { return m_; }
  // Whether the pattern has an anchor byte, its offset in the pattern, and the byte.
  bool anchored() const { return anchor_ != m_; }
  std::size_t anchor() const { return anchor_; }
  unsigned char anchorByte() const { return pattern_[anchor_]; }

  // True when the pattern agrees with the m bytes at "t".
  bool MatchesAt(const unsigned char* t) const {
    if (words_) {
      uint64_t w0;
      uint64_t w1;
      std::memcpy(&w0, t, 8);
      std::memcpy(&w1, t + m_ - 8, 8);
      return (((w0 & keep0_) ^ want0_) | ((w1 & keep1_) ^ want1_)) == 0;
    }
    for (std::size_t i = 0; i < m_; ++i) {
      const unsigned char pb = pattern_[i];
      const unsigned char tb = t[i];
      if (pb == tb || (mode_.wildcard && pb == '?') || (mode_.fold && CaseSwapTable[pb] == tb)) continue;
      return false;
    }
    return true;
  }

 private:
  // The occurrences of the two cases of the letter anchor found last, for the text and end they
  // were found in: "at" is the first occurrence at or after "from" (end when there is none).
  struct Cache {
    struct Next {
      const unsigned char* from = nullptr;
      const unsigned char* at = nullptr;
    };
    const unsigned char* text = nullptr;
    const unsigned char* end = nullptr;
    Next lower;
    Next upper;
  };

  const unsigned char* pattern_;
  std::size_t m_;
  Mode mode_;
  std::size_t anchor_;
  std::size_t letter_;
  bool words_ = false;
  uint64_t want0_ = 0;
  uint64_t keep0_ = 0;
  uint64_t want1_ = 0;
  uint64_t keep1_ = 0;
  Cache cache_;
};

#if defined(__GNUC__) && defined(__x86_64__)
#define QUENLOW_X86_VECTOR_GATHER 1

inline bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The first position at or after "at" (at least 1) of the n bytes at "p" where a '{' follows a
// backslash, or the position from which fewer than 32 bytes are left, for the caller to go on from.
__attribute__((target("avx2"))) inline std::size_t BraceAfterBackslashAvx2(const char* p, std::size_t n,
                                                                            std::size_t at) {
  const __m256i brace = _mm256_set1_epi8('{');
  const __m256i backslash = _mm256_set1_epi8('\\');
  for (; at + 32 <= n; at += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at - 1));
    const auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_and_si256(_mm256_cmpeq_epi8(here, brace), _mm256_cmpeq_epi8(before, backslash))));
    if (hits != 0) return at + static_cast<std::size_t>(__builtin_ctz(hits));
  }
  return at;
}

// Bit i set when byte i of the 64 at "at" is the needle's byte.
__attribute__((target("avx2"))) inline uint64_t AnchorHits(const unsigned char* at,
                                                            __m256i needle) {
  const auto* v = reinterpret_cast<const __m256i*>(at);
  const auto low = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(v), needle)));
  const auto high = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(v + 1), needle)));
  return (static_cast<uint64_t>(high) << 32) | low;
}

// A ByteSet's tables in vector registers.
struct SetVectors {
  __m256i first;
  __m256i second;
  __m256i escaped;  // ByteSet::vectorEscaped in every byte
};

__attribute__((target("avx2"))) inline SetVectors VectorsOf(const ByteSet& set) {
  return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.first))),
          _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(set.second))),
          _mm256_set1_epi8(static_cast<char>(set.vectorEscaped))};
}

// 0xFF at each byte of the 32 at "at" that is in the set (a byte of its tables, or "escaped" after a
// backslash), 0 elsewhere. The byte before "at" must be readable. A shuffle gives 0 for a byte of
// 0x80 or more, which no such byte equals.
__attribute__((target("avx2"))) inline __m256i SetBytes(const unsigned char* at, const SetVectors& set) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
  const __m256i inTables = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(set.first, bytes), bytes),
                                           _mm256_cmpeq_epi8(_mm256_shuffle_epi8(set.second, bytes), bytes));
  return _mm256_or_si256(inTables, _mm256_and_si256(_mm256_cmpeq_epi8(bytes, set.escaped),
                                                    _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\\'))));
}

// Bit i set when byte i of the 64 at "at" is in the set (SetBytes).
__attribute__((target("avx2"))) inline uint64_t SetHits(const unsigned char* at, const SetVectors& set) {
  const auto lowHalf = static_cast<uint32_t>(_mm256_movemask_epi8(SetBytes(at, set)));
  const auto highHalf = static_cast<uint32_t>(_mm256_movemask_epi8(SetBytes(at + 32, set)));
  return (static_cast<uint64_t>(highHalf) << 32) | lowHalf;
}

// The gather pass of ReplaceAll for an anchored pattern, with 32-byte vector compares: it finds
// the anchor byte in 64 candidates at a time and tries every candidate that holds it, leftmost
// first, skipping those that overlap the match before. This is the same search as calling Find
// from just after each match, without a call and a fresh scan start per match: in RTF, where
// matches stand a few hundred bytes apart, those cost as much as the scan itself. Stores the
// positions of the whole 64-candidate blocks and returns where the search goes on for the rest.
// With bytes to watch ("also", see FindAll), the same loads are compared with that set too, and
// "watched" receives the end of the bytes looked at for it: text[anchor, watched). kAnchorWatched:
// the anchor byte is one of the set's, so that the test for the set finds the anchors too (as the
// repair's "*" is).
template <bool kAnchorWatched, typename OnMatch, typename Also>
__attribute__((target("avx2"))) std::size_t GatherAnchoredAvx2(const unsigned char* text, std::size_t n,
                                                               const Searcher& searcher, OnMatch&& onMatch, Also& also,
                                                               std::size_t& watched) {
  constexpr bool watching = !std::is_same_v<Also, const NoByte>;
  const std::size_t m = searcher.size();
  watched = 0;
  if (m > n) return 0;
  const std::size_t candidates = n - m + 1;  // the candidate offsets 0 .. n - m
  // The anchor byte of candidate c stands at anchors + c; the last one read, of the last whole
  // block, is at most text + anchor + n - m, inside the text.
  const unsigned char* const anchors = text + searcher.anchor();
  const __m256i needle = _mm256_set1_epi8(static_cast<char>(searcher.anchorByte()));
  SetVectors set{needle, needle, needle};
  if constexpr (watching) set = VectorsOf(also.set);
  std::size_t from = 0;  // the first candidate that does not overlap the last match
  std::size_t block = 0;
  auto take = [&](std::size_t first, uint64_t hits) {
    while (hits != 0) {
      const std::size_t c = first + static_cast<std::size_t>(std::countr_zero(hits));
      hits &= hits - 1;
      if (c >= from && searcher.MatchesAt(text + c)) {
        onMatch(c);
        from = c + m;
      }
    }
  };
  // The watched bytes among the 64 at anchors + first ("hits": SetHits of the watched set, taken
  // here in the function rather than in the lambda, which has no vector instructions of its own).
  auto watch = [&](std::size_t first, uint64_t hits) {
    if constexpr (watching) {
      for (; hits != 0; hits &= hits - 1) {
        const std::size_t at = searcher.anchor() + first + static_cast<std::size_t>(std::countr_zero(hits));
        if (at >= also.from) also.onByte(at);
      }
    }
  };
  // 256 bytes a step, tested for any anchor byte and watched byte at once: in RTF most steps hold
  // none.
  for (; candidates - block >= 256; block += 256) {
    const unsigned char* const at = anchors + block;
    __m256i any = _mm256_setzero_si256();
#pragma GCC unroll 2
    for (int i = 0; i < 8; ++i) {
      if constexpr (!kAnchorWatched) {
        any = _mm256_or_si256(
            any, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i)), needle));
      }
      if constexpr (watching) any = _mm256_or_si256(any, SetBytes(at + 32 * i, set));
    }
    if (_mm256_testz_si256(any, any)) continue;
    for (std::size_t part = block; part < block + 256; part += 64) {
      take(part, AnchorHits(anchors + part, needle));
      if constexpr (watching) watch(part, SetHits(anchors + part, set));
    }
  }
  for (; candidates - block >= 64; block += 64) {
    take(block, AnchorHits(anchors + block, needle));
    if constexpr (watching) watch(block, SetHits(anchors + block, set));
  }
  vectorGatherBlocks.fetch_add(block / 64, std::memory_order_relaxed);
  watched = searcher.anchor() + block;
  return from > block ? from : block;
}
#endif

// Calls onMatch(offset) for every occurrence in text[0, n), leftmost first, each search beginning
// just after the previous occurrence: the occurrences ReplaceAll replaces, over the unchanged input.
// A fresh Searcher is needed for each buffer, or for a buffer whose bytes changed (see its cache).
//
// With "also" (an AlsoBytes), the same pass reports every byte of also.set from offset also.from
// on, to also.onByte(offset), in ascending order: through the vector compares that look
// for the anchor, and elsewhere block by block beside the search, so that the text is gone over
// once.
template <typename OnMatch, typename Also = const NoByte>
void FindAll(const unsigned char* text, std::size_t n, Searcher& searcher, OnMatch&& onMatch,
             Also&& also = NoByte{}) {
  constexpr bool watching = !std::is_same_v<std::remove_reference_t<Also>, const NoByte>;
  const std::size_t m = searcher.size();
  std::size_t from = 0;
  // The watched bytes of text[begin, end), in ascending order.
  auto watch = [&](std::size_t begin, std::size_t end) {
    if constexpr (watching) {
      for (std::size_t at = begin < also.from ? also.from : begin; at < end; ++at) {
        if (also.set.At(text, at)) also.onByte(at);
      }
    }
  };
#ifdef QUENLOW_X86_VECTOR_GATHER
  // The vector compares of a watched set read the byte before each block's (SetHits): there is one
  // where the anchor is not the pattern's first byte, as in the repair's pattern.
  if (searcher.anchored() && m <= n && HasAvx2() && vectorGatherAllowed.load(std::memory_order_relaxed) &&
      (!watching || searcher.anchor() > 0)) {
    std::size_t watched = 0;
    if constexpr (watching) {
      // The bytes before the first candidate's anchor, which the vector compares do not reach.
      watch(0, std::min(searcher.anchor(), n));
      from = also.set.has[searcher.anchorByte()] ? GatherAnchoredAvx2<true>(text, n, searcher, onMatch, also, watched)
                                                 : GatherAnchoredAvx2<false>(text, n, searcher, onMatch, also, watched);
    } else {
      const NoByte none;
      from = GatherAnchoredAvx2<false>(text, n, searcher, onMatch, none, watched);
    }
    watch(watched, n);  // fewer than 64 candidates and the pattern's length are left
    for (;;) {
      const std::size_t found = searcher.Find(text, n, from);
      if (found == kNotFound) break;
      onMatch(found);
      from = found + m;
    }
    return;
  }
#endif
  if constexpr (watching) {
    // Block by block: the watched bytes of a block, then the occurrences that begin in it (which
    // may reach into the next block), while the block is in the processor's cache.
    constexpr std::size_t kBlock = std::size_t{16} << 10;
    for (std::size_t begin = 0; begin < n; begin += kBlock) {
      const std::size_t end = n - begin > kBlock ? begin + kBlock : n;
      watch(begin, end);
      const std::size_t reach = n - end >= m ? end + m - 1 : n;  // the bytes of candidates before end
      for (;;) {
        const std::size_t found = searcher.Find(text, reach, from);
        if (found == kNotFound) break;
        onMatch(found);
        from = found + m;
      }
    }
    return;
  }
  for (;;) {
    const std::size_t found = searcher.Find(text, n, from);
    if (found == kNotFound) break;
    onMatch(found);
    from = found + m;
  }
}

}  // namespace quenlow::search
