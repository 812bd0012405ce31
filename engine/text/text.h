// Text routines on byte strings held in memory: two forward searches and a replace-all.
//
// A text, pattern or replacement is a std::string holding bytes of any value, NUL included; only
// single bytes are looked at and nothing is converted. Positions count from 1 and a search result of
// 0 means "not found". Lengths, positions, starts and counts are 32-bit signed integers, so a text
// longer than INT32_MAX bytes is outside what these routines describe (see each routine).
//
// The routines may be called from any thread; CaseSwapTable is a constant. Results depend on the
// arguments only; to spare later calls fresh memory, ReplaceAll keeps the buffer of the text it
// replaced (up to 64 MiB) for its thread's next call.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

class PassCounter;

namespace detail {
constexpr std::array<unsigned char, 256> MakeCaseSwapTable() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const bool letter = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
    table[static_cast<std::size_t>(i)] = static_cast<unsigned char>(letter ? (i ^ 0x20) : i);
  }
  return table;
}

// For tests of ReplaceAll's gather pass, which uses the processor's vector instructions where it
// has them and portable code elsewhere: whether this machine has them, whether they may be used
// (they may until a test says otherwise), and how many blocks of 64 candidates gathers in this
// process have taken with them.
bool VectorGatherAvailable();
void AllowVectorGather(bool allowed);
uint64_t VectorGatherBlocks();
}  // namespace detail

// Indexed by byte value: the other-case partner of the 52 ASCII letters (the index with bit 0x20
// flipped), the index itself for every other byte, 0x80..0xFF included. Computed at compile time, so
// it is ready before any search can run and never changes.
inline constexpr std::array<unsigned char, 256> CaseSwapTable = detail::MakeCaseSwapTable();

// Searches "text" for "pattern", where every '?' in the pattern matches any one byte. The magnitude
// of "start" is the position at which the search begins; a negative start also lets ASCII letters
// match in either case (through CaseSwapTable), a positive one compares the other bytes exactly.
// Returns the position of the leftmost match that begins at or after |start|, or 0 when the text or
// the pattern is empty, start is 0, fewer than pattern-length bytes remain from |start| on, nothing
// matches, or the text is longer than INT32_MAX. Never fails; INT32_MIN is a valid (empty) start.
int32_t ScanWild(const std::string& text, const std::string& pattern, int32_t start);

// Searches "text" for an exact occurrence of "pattern" (every byte, '?' included, matches only
// itself) that begins at or after "start". Returns its position, or 0 when the text or the pattern
// is empty, start < 1, fewer than pattern-length bytes remain from start on, there is none, or the
// text is longer than INT32_MAX. Never fails.
int32_t ScanExact(const std::string& text, const std::string& pattern, int32_t start);

// Replaces every occurrence of "pattern" in "text" by "replacement" and returns how many it replaced.
// With "ignoreCase" the occurrences are those ScanWild finds with a negative start (ASCII letters in
// either case, '?' matches any byte); without it, those ScanExact finds. Occurrences are gathered
// left to right over the unchanged input and never overlap; the replacement is inserted as given and
// never searched again. An empty pattern, or no occurrence, returns 0 and leaves "text" untouched
// (not even reassigned).
// Throws OutOfMemory when memory for the working list or the new text cannot be had, or when the
// new text would be longer than INT32_MAX; "text" then keeps its old value and nothing leaks. Also
// throws OutOfMemory for a text longer than INT32_MAX.
//
// With "counter", the same pass counts the footnotes and marks of the new text there and finds the
// pictures of the text (pass_counter.h; it is restarted first and finished at the end), for the
// repair's pattern and replacement.
int32_t ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                   bool ignoreCase, PassCounter* counter = nullptr);

// The new text that ReplaceAll(text, pattern, replacement, ignoreCase) would make, as the pieces that
// follow one another in it, for a caller that writes it out without putting it together: the runs of
// "text" between occurrences and "replacement" in each occurrence's place, as views into "text" and
// into the bytes "replacement" views, which must outlive them (a constant, not a temporary string). Fills "pieces" (cleared first; one piece, the whole text,
// when nothing is replaced) and returns the number of occurrences. When there are more than
// "maxCount", returns -1 and leaves "pieces" empty: so many small pieces are better put together
// by ReplaceAll. An empty pattern replaces nothing. Throws OutOfMemory for a text longer than
// INT32_MAX, or when the list of pieces cannot grow.
// With "counter", the same pass counts as ReplaceAll's does, also when it returns -1.
int32_t ReplacementPieces(const std::string& text, const std::string& pattern, std::string_view replacement,
                          bool ignoreCase, std::size_t maxCount, std::vector<std::string_view>& pieces,
                          PassCounter* counter = nullptr);

}  // namespace quenlow
