#include "engine/text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/error.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

using namespace std::string_literals;

using quenlow::testing::ModelReplaceAll;
using quenlow::testing::ModelScanExact;
using quenlow::testing::ModelScanWild;

TEST(CaseSwapTable, SwapsExactlyTheAsciiLetters) {
  for (int b = 0; b < 256; ++b) {
    const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
    EXPECT_EQ(CaseSwapTable[static_cast<std::size_t>(b)], letter ? (b ^ 0x20) : b) << "byte " << b;
  }
}

struct ReplaceCase {
  const char* name;
  std::string text;
  std::string pattern;
  std::string replacement;
  bool ignoreCase;
  std::string expected;
  int32_t count;
};

TEST(ReplaceAll, Cases) {
  const std::string fn = "\\*\\footnote";
  const ReplaceCase cases[] = {
      {"footnotes folded", "a\\*\\footnote b \\*\\FOOTNOTE c", fn, "\\footnote", true, "a\\footnote b \\footnote c", 2},
      {"footnotes exact", "a\\*\\footnote b \\*\\FOOTNOTE c", fn, "\\footnote", false, "a\\footnote b \\*\\FOOTNOTE c",
       1},
      {"whole text", fn, fn, "\\footnote", true, "\\footnote", 1},
      {"whole text, empty replacement", fn, fn, "", true, "", 1},
      {"empty pattern", "abc", "", "x", true, "abc", 0},
      {"empty text", "", "a", "x", true, "", 0},
      {"pattern longer than text", "ab", "abc", "x", true, "ab", 0},
      {"no match", "abc", "x", "y", true, "abc", 0},
      {"non-overlapping, even", "aaaa", "aa", "b", true, "bb", 2},
      {"non-overlapping, odd", "aaaaa", "aa", "b", false, "bba", 2},
      {"replacement not searched again", "abc", "b", "bbbb", true, "abbbbc", 1},
      {"delete, folded", "aXbxc", "x", "", true, "abc", 2},
      {"delete, exact", "aXbxc", "x", "", false, "aXbc", 1},
      {"wildcard when folded", "a?c abc", "a?c", "Z", true, "Z Z", 2},
      {"no wildcard when exact", "a?c abc", "a?c", "Z", false, "Z abc", 1},
      {"match at the last byte", "xxab", "ab", "-", true, "xx-", 1},
      {"match at the first byte", "abxx", "AB", "-", true, "-xx", 1},
      {"accented letters not folded", "\xC4", "\xE4", "x", true, "\xC4", 0},
      {"@ and ` not folded", "`", "@", "x", true, "`", 0},
      {"[ and { not folded", "{", "[", "x", true, "{", 0},
      {"NUL bytes are bytes", "a\0\\*\\footnote\0b"s, fn, "\\footnote", true, "a\0\\footnote\0b"s, 1},
      {"NUL in the pattern", "x\0y\0y"s, "\0y"s, "!", false, "x!!", 2},
      {"double mark repaired once", "\\*\\*\\footnote", fn, "\\footnote", true, "\\*\\footnote", 1},
      {"blank between is no match", "\\* \\footnote", fn, "\\footnote", true, "\\* \\footnote", 0},
      {"line end between is no match", "\\*\r\n\\footnote", fn, "\\footnote", true, "\\*\r\n\\footnote", 0},
      {"mixed case", "{\\*\\FootNote y}{\\*\\fOOTNOTe z}", fn, "\\footnote", true, "{\\footnote y}{\\footnote z}", 2},
      {"letters-only pattern folded", "xAbyaBzab", "ab", "-", true, "x-y-z-", 3},
      {"wildcards only", "abcdefg", "???", "-", true, "--g", 2},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    EXPECT_EQ(ReplaceAll(text, c.pattern, c.replacement, c.ignoreCase), c.count);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(ReplaceAll, LeavesTextUntouchedWithoutMatch) {
  std::string text(100, 'a');
  const char* before = text.data();
  EXPECT_EQ(ReplaceAll(text, "b", "c", true), 0);
  EXPECT_EQ(text.data(), before);
  EXPECT_EQ(ReplaceAll(text, "", "c", true), 0);
  EXPECT_EQ(text.data(), before);
}

TEST(ReplaceAll, ManyMatchesAcrossListGrowth) {
  // 1024 positions fit the first block of the position list, 1025 need one growth, 2500 two.
  for (const int matches : {1023, 1024, 1025, 2048, 2049, 2500}) {
    SCOPED_TRACE(matches);
    std::string text;
    for (int i = 0; i < matches; ++i) text += "ab";
    EXPECT_EQ(ReplaceAll(text, "A", "", true), matches);
    EXPECT_EQ(text, std::string(static_cast<std::size_t>(matches), 'b'));
  }
}

TEST(ReplaceAll, FailsWithTextUnchangedWhenResultTooLong) {
  // One million matches, each growing by 2200 bytes: the result would exceed the 32-bit length.
  std::string text(1'000'000, 'a');
  const std::string original = text;
  const std::string replacement(2201, 'x');
  EXPECT_THROW(ReplaceAll(text, "a", replacement, false), OutOfMemory);
  EXPECT_EQ(text, original);
}

struct ScanCase {
  const char* name;
  bool wild;  // ScanWild, else ScanExact
  std::string text;
  std::string pattern;
  int32_t start;
  int32_t expected;
};

TEST(Scan, Cases) {
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  const ScanCase cases[] = {
      {"wild folded from 3", true, "abc", "C", -3, 3},
      {"wild folded from 2", true, "abc", "C", -2, 3},
      {"wild folded past the end", true, "abc", "C", -4, 0},
      {"wild exact does not fold", true, "abc", "C", 3, 0},
      {"exact from 3", false, "abc", "c", 3, 3},
      {"exact negative start", false, "abc", "c", -3, 0},
      {"exact zero start", false, "abc", "c", 0, 0},
      {"exact past the end", false, "abc", "c", 4, 0},
      {"wild zero start", true, "abc", "a", 0, 0},
      {"all wildcards", true, "abc", "???", 1, 1},
      {"all wildcards, too short", true, "ab", "???", 1, 0},
      {"wildcard and fold", true, "xaBc", "a?c", -1, 2},
      {"wildcard without fold", true, "xabc", "a?c", 1, 2},
      {"exact has no wildcard", false, "xaBc", "a?c", 1, 0},
      {"exact literal ?", false, "xa?c", "a?c", 1, 2},
      {"wild from 2", true, "abab", "ab", 2, 3},
      {"wild folded from 2", true, "abab", "AB", -2, 3},
      {"exact from 2", false, "abab", "ab", 2, 3},
      {"wild most negative start", true, "abc", "a", kMin, 0},
      {"wild largest start", true, "abc", "a", kMax, 0},
      {"exact largest start", false, "abc", "a", kMax, 0},
      {"exact most negative start", false, "abc", "a", kMin, 0},
      {"empty text", true, "", "a", 1, 0},
      {"empty pattern", false, "abc", "", 1, 0},
      {"fewer bytes left than the pattern", false, "abcd", "cde", 3, 0},
      {"anchor not at the pattern's start", true, "\\x\\*\\FOOTNOTE", "\\*\\footnote", -1, 3},
      {"anchor near the text's start", true, "*\\footnote\\*\\footnote", "\\*\\footnote", -1, 11},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t got = c.wild ? ScanWild(c.text, c.pattern, c.start) : ScanExact(c.text, c.pattern, c.start);
    EXPECT_EQ(got, c.expected);
  }
}

// Random cases for the comparisons with the model: texts over a small alphabet rich in the bytes
// that matter (the anchor '*', letters in both cases, '?', NUL, a high byte), up to 52 bytes long
// and often holding the repair's occurrence in two letter cases, and patterns to look for in them.
class RandomCases {
 public:
  explicit RandomCases(unsigned seed) : random_(seed) {}

  // A text and a pattern; every fifth pattern is random, the others come from a list.
  std::pair<std::string, std::string> Next() {
    const std::vector<std::string> pieces = {Pick(random_() % 8), "\\*\\footnote", Pick(random_() % 5), "\\*\\FooTNote",
                                             Pick(random_() % 20)};
    std::string text;
    for (const std::string& piece : pieces) {
      if (random_() % 2 == 0) text += piece;
    }
    const bool randomPattern = round_++ % 5 == 0;
    std::string pattern = randomPattern ? Pick(1 + random_() % 3) : kPatterns[random_() % kPatterns.size()];
    return {text, pattern};
  }

 private:
  std::string Pick(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += kAlphabet[random_() % kAlphabet.size()];
    return s;
  }

  const std::string kAlphabet = "\\*fFoOtTnNe?a\0\xC4 "s;
  const std::vector<std::string> kPatterns = {"\\*\\footnote", "*",   "?",    "??",   "a?",          "?*?", "Fo",
                                              "fOoT",          "\\*", "e\0"s, "\xC4", "*\\f??tnote", "ttt"};
  std::mt19937 random_;
  int round_ = 0;
};

// Random cases against the plain loops, from every start.
TEST(Scan, AgreesWithPlainLoops) {
  RandomCases cases(7);
  for (int round = 0; round < 3000; ++round) {
    const auto [text, pattern] = cases.Next();
    const int32_t n = static_cast<int32_t>(text.size());
    for (int32_t start = -n - 1; start <= n + 1; ++start) {
      ASSERT_EQ(ScanWild(text, pattern, start), ModelScanWild(text, pattern, start))
          << "text '" << text << "' pattern '" << pattern << "' start " << start;
      ASSERT_EQ(ScanExact(text, pattern, start), ModelScanExact(text, pattern, start))
          << "text '" << text << "' pattern '" << pattern << "' start " << start;
    }
    for (const bool ignoreCase : {true, false}) {
      std::string replaced = text;
      const int32_t count = ReplaceAll(replaced, pattern, "\\footnote", ignoreCase);
      const auto [expected, expectedCount] = ModelReplaceAll(text, pattern, "\\footnote", ignoreCase);
      ASSERT_EQ(count, expectedCount) << "text '" << text << "' pattern '" << pattern << "'";
      ASSERT_EQ(replaced, expected) << "text '" << text << "' pattern '" << pattern << "'";
    }
  }
}

// Lets ReplaceAll use the vector gather again when a test ends, however it ends.
struct VectorGatherRestored {
  ~VectorGatherRestored() { detail::AllowVectorGather(true); }
};

// Where the processor has vector instructions, ReplaceAll's gather pass takes whole blocks of 64
// and of 256 candidates and leaves the rest to the portable search. Each random case is padded
// with 0 to 300 bytes before it (every count) and after it (every count, over the cases), so that
// each occurrence also stands at every offset of a block, on and across its edges, and the text
// ends at every offset of its last block. The padding is one byte per case: a blank, a letter, the
// anchor '*' (a hit at every candidate), a backslash or NUL. ReplaceAll runs with the vector gather
// allowed and with it turned off, and both must agree with the model; the gather's block counter
// shows that the first did take blocks with vector instructions where the machine has them, and
// that the second never did.
TEST(ReplaceAll, AgreesWithPlainLoopsAcrossBlockEdges) {
  constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
  constexpr int kCases = 60;
  constexpr int kMaxPadding = 300;
  const std::string fillers = " o*\\\0"s;
  const VectorGatherRestored restore;
  RandomCases cases(11);
  uint64_t blocksAllowed = 0;  // blocks of 64 candidates the vector gather took
  uint64_t blocksTurnedOff = 0;
  for (int c = 0; c < kCases; ++c) {
    const auto [text, pattern] = cases.Next();
    const char filler = fillers[static_cast<std::size_t>(c) % fillers.size()];
    for (int before = 0; before <= kMaxPadding; ++before) {
      const int after = (before * 37 + c * 11) % (kMaxPadding + 1);
      const std::string padded = std::string(static_cast<std::size_t>(before), filler) + text +
                                 std::string(static_cast<std::size_t>(after), filler);
      for (const int32_t start : {1, before + 1, -1, -(before + 1)}) {
        ASSERT_EQ(ScanWild(padded, pattern, start), ModelScanWild(padded, pattern, start))
            << "case " << c << " before " << before << " after " << after << " start " << start;
        ASSERT_EQ(ScanExact(padded, pattern, start), ModelScanExact(padded, pattern, start))
            << "case " << c << " before " << before << " after " << after << " start " << start;
      }
      for (const bool ignoreCase : {true, false}) {
        const auto [expected, expectedCount] = ModelReplaceAll(padded, pattern, "\\footnote", ignoreCase);
        for (const bool vector : {true, false}) {
          detail::AllowVectorGather(vector);
          const uint64_t blocks = detail::VectorGatherBlocks();
          std::string replaced = padded;
          const int32_t count = ReplaceAll(replaced, pattern, "\\footnote", ignoreCase);
          (vector ? blocksAllowed : blocksTurnedOff) += detail::VectorGatherBlocks() - blocks;
          ASSERT_EQ(count, expectedCount) << "case " << c << " before " << before << " after " << after
                                          << (vector ? ", vector" : ", portable") << " ignoreCase " << ignoreCase;
          ASSERT_TRUE(replaced == expected) << "case " << c << " before " << before << " after " << after
                                            << (vector ? ", vector" : ", portable") << " ignoreCase " << ignoreCase;
        }
        // The same new text as pieces, and none when there are more occurrences than allowed.
        std::vector<std::string_view> pieces;
        ASSERT_EQ(ReplacementPieces(padded, pattern, "\\footnote", ignoreCase, kAny, pieces), expectedCount);
        std::string joined;
        for (const std::string_view piece : pieces) joined.append(piece);
        ASSERT_TRUE(joined == expected) << "pieces, case " << c << " before " << before << " after " << after;
        if (expectedCount > 0) {
          const auto fewer = static_cast<std::size_t>(expectedCount - 1);
          ASSERT_EQ(ReplacementPieces(padded, pattern, "\\footnote", ignoreCase, fewer, pieces), -1);
          ASSERT_TRUE(pieces.empty());
        }
      }
    }
  }
  std::printf("[ figures  ] %d cases, %d texts of up to %d bytes each; vector gather %s: %llu blocks of 64\n", kCases,
              kCases * (kMaxPadding + 1), 52 + 2 * kMaxPadding,
              detail::VectorGatherAvailable() ? "available" : "not available",
              static_cast<unsigned long long>(blocksAllowed));
  EXPECT_EQ(blocksTurnedOff, 0u);
  if (detail::VectorGatherAvailable()) {
    EXPECT_GT(blocksAllowed, 0u);
  } else {
    EXPECT_EQ(blocksAllowed, 0u);
  }
}

}  // namespace
}  // namespace quenlow
