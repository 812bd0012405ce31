#include "engine/text/stream_replace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/repair.h"
#include "engine/text/marks.h"
#include "engine/text/pass_counter.h"
#include "engine/text/text.h"

namespace quenlow {
namespace {

using namespace std::string_literals;

struct Replacement {
  std::string pattern;
  std::string replacement;
  bool ignoreCase;
};

// The repair's own, then patterns that reach every way of searching: an anchored pattern compared
// as words, one that overlaps itself, a folded pattern of letters only (anchored on a letter), one
// with wildcards, a single byte, wildcards only, and one longer than the words compare.
const std::vector<Replacement> kReplacements = {
    {"\\*\\footnote", "\\footnote", true},
    {"\\*\\footnote", "\\footnote", false},
    {"aa", "b", false},
    {"aba", "", true},
    {"foot", "FOOTSTEP", true},
    {"\\?\\f", "#", true},
    {"*", "**", false},
    {"??", "?", true},
    {"{\\*\\footnote \\pard\\plain", "[]", true},
};

// Random text made of the bytes and fragments that the patterns above meet: whole occurrences, their
// first and last parts, self-overlapping runs, and any byte at all (NUL and 0x80..0xFF included).
std::string RandomText(std::mt19937& random, std::size_t fragments) {
  static const std::vector<std::string> kFragments = {
      "\\*\\footnote", "\\*\\FootNote", "\\*\\*\\footnote", "\\*", "\\foot", "note", "aaa", "aba", "ab",
      "a", "{\\*\\footnote \\pard\\plain", "{", "}", " ", "\r\n", "*", "\\", "f", "F", "?"};
  std::string text;
  for (std::size_t i = 0; i < fragments; ++i) {
    if (random() % 5 == 0) {
      text += static_cast<char>(random() % 256);
    } else {
      text += kFragments[random() % kFragments.size()];
    }
  }
  return text;
}

struct Whole {
  std::string text;
  int64_t replaced;
};

Whole ReplacedWhole(std::string text, const Replacement& r) {
  const int32_t replaced = ReplaceAll(text, r.pattern, r.replacement, r.ignoreCase);
  return {std::move(text), replaced};
}

// The text fed through a replacer in the pieces that "cuts" (ascending offsets) mark.
Whole ReplacedInPieces(StreamReplacer& replacer, const std::string& text, const std::vector<std::size_t>& cuts) {
  replacer.Restart();
  std::string out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    replacer.Feed(std::string_view(text).substr(from, cut - from), out);
    from = cut;
  }
  replacer.Feed(std::string_view(text).substr(from), out);
  replacer.Finish(out);
  return {std::move(out), replacer.replaced()};
}

void ExpectSame(const Whole& expected, const Whole& got, const std::string& what) {
  ASSERT_EQ(expected.replaced, got.replaced) << what;
  ASSERT_EQ(expected.text, got.text) << what;
}

TEST(StreamReplacer, EveryPieceSizeGivesReplaceAllsResult) {
  std::mt19937 random(20261218);
  for (const Replacement& r : kReplacements) {
    StreamReplacer replacer(r.pattern, r.replacement, r.ignoreCase);
    for (int round = 0; round < 30; ++round) {
      const std::string text = RandomText(random, 10 + random() % 200);
      const Whole expected = ReplacedWhole(text, r);
      for (std::size_t piece = 1; piece <= 40; ++piece) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = piece; at < text.size(); at += piece) cuts.push_back(at);
        ExpectSame(expected, ReplacedInPieces(replacer, text, cuts),
                   "pattern " + r.pattern + ", pieces of " + std::to_string(piece));
      }
    }
  }
}

// One cut at every offset around each occurrence: an occurrence split anywhere is found once, and
// a cut just before or after it changes nothing.
TEST(StreamReplacer, OneCutAnywhereAroundAnOccurrence) {
  std::mt19937 random(7);
  for (const Replacement& r : kReplacements) {
    StreamReplacer replacer(r.pattern, r.replacement, r.ignoreCase);
    for (int round = 0; round < 20; ++round) {
      const std::string text = RandomText(random, 60);
      const Whole expected = ReplacedWhole(text, r);
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        ExpectSame(expected, ReplacedInPieces(replacer, text, {cut}),
                   "pattern " + r.pattern + ", cut at " + std::to_string(cut));
        // and a second cut shortly after it, so that a piece can be shorter than the pattern
        for (std::size_t second = cut; second <= cut + r.pattern.size() + 1 && second <= text.size(); ++second) {
          ExpectSame(expected, ReplacedInPieces(replacer, text, {cut, second}),
                     "pattern " + r.pattern + ", cuts at " + std::to_string(cut) + " and " + std::to_string(second));
        }
      }
    }
  }
}

// Pieces of the sizes at which the vector search takes blocks of 64 and 256 candidates, over text
// dense with occurrences, through the replacer's own room as the file layer uses it: the output as
// one string, and as views that are written out before the room is asked for again (the replacer
// moves the bytes it keeps only then). The marks that the repair's pattern counts are those of the
// result.
TEST(StreamReplacer, PiecesThroughItsRoomAtTheVectorSearchsBlockSizes) {
  std::mt19937 random(11);
  const std::string text = RandomText(random, 20000);
  for (const Replacement& r : kReplacements) {
    const Whole expected = ReplacedWhole(text, r);
    for (const std::size_t piece : {63u, 64u, 65u, 200u, 255u, 256u, 257u, 300u, 1000u, 4096u}) {
      for (const bool views : {false, true}) {
        StreamReplacer replacer(r.pattern, r.replacement, r.ignoreCase, piece);
        // The repair's pattern counts in its pass: what it counts may be read out of the bytes in
        // the room only while they stand there.
        const bool repair = r.pattern == kFootnotePattern && r.ignoreCase;
        PassCounter counter;
        if (repair) replacer.Count(&counter);
        std::string out;
        std::vector<std::string_view> pieces;
        auto written = [&] {
          for (const std::string_view view : pieces) out += view;
          pieces.clear();
        };
        std::size_t from = 0;
        while (from < text.size()) {
          const std::span<char> room = replacer.Room();
          ASSERT_EQ(room.size(), piece);
          // sometimes less than the room holds, as a short read gives
          std::size_t size = random() % 3 == 0 ? 1 + random() % piece : piece;
          if (size > text.size() - from) size = text.size() - from;
          text.copy(room.data(), size, from);
          if (views) {
            replacer.Take(size, pieces);
            written();
          } else {
            replacer.Take(size, out);
          }
          from += size;
        }
        if (views) {
          replacer.Finish(pieces);
          written();
        } else {
          replacer.Finish(out);
        }
        const std::string what = "pattern " + r.pattern + ", room of " + std::to_string(piece) + (views ? ", views" : "");
        ExpectSame(expected, {out, replacer.replaced()}, what);
        if (repair) {
          ASSERT_EQ(counter.topics().marks(), CountLineBrokenMarks(expected.text)) << what;
        }
      }
    }
  }
}

TEST(StreamReplacer, EmptyTextAndEmptyPattern) {
  StreamReplacer replacer("\\*\\footnote", "\\footnote", true);
  std::string out;
  replacer.Feed("", out);
  replacer.Finish(out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(replacer.replaced(), 0);

  StreamReplacer nothing("", "x", true);
  nothing.Feed("ab\0c"s, out);
  nothing.Feed("d", out);
  nothing.Finish(out);
  EXPECT_EQ(out, "ab\0cd"s);
  EXPECT_EQ(nothing.replaced(), 0);
}

}  // namespace
}  // namespace quenlow
