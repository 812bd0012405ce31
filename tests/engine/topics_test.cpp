// The footnotes of a repaired text by kind (topics, titles, keywords, ...), counted in the search pass
// of each way the repair goes over a file (ReplaceAll, ReplacementPieces, StreamReplacer in pieces),
// against the plain model of tests/support over the repaired text.
#include "engine/text/topics.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/repair.h"
#include "engine/text/marks.h"
#include "engine/text/pass_counter.h"
#include "engine/text/pictures.h"
#include "engine/text/stream_replace.h"
#include "engine/text/text.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

using namespace std::string_literals;
using quenlow::testing::ModelFootnotes;
using quenlow::testing::ModelRepair;
using quenlow::testing::ModelTopicCount;
using quenlow::testing::ModelTopics;

constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();

// Seen and skipped per kind, in the order of kFootnoteMarks.
using Kinds = std::vector<ModelTopicCount>;

Kinds Expected(const std::string& text) { return ModelFootnotes(ModelRepair(text).text, kFootnoteMarks); }

// All that the repair's pass counts and finds in a text: the footnotes by kind and the marks left
// before a line break, of the repaired text, and the pictures of the text.
struct Found {
  Kinds kinds;
  int32_t marks = 0;
  std::vector<std::string> pictures;
  bool operator==(const Found&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Found& found) {
    out << "marks " << found.marks << ", pictures " << ::testing::PrintToString(found.pictures) << ", kinds";
    for (const ModelTopicCount& kind : found.kinds) out << " " << kind.seen << "/" << kind.skipped;
    return out;
  }
};

// The models: of the footnotes and marks over the repaired text, of the pictures over the text read
// whole by the scanner on its own.
Found ExpectedAll(const std::string& text) {
  const std::string repaired = ModelRepair(text).text;
  return {ModelFootnotes(repaired, kFootnoteMarks), CountLineBrokenMarks(repaired), PictureReferences(text)};
}

Kinds Counted(const TopicCounter& topics) {
  const FootnoteCounts counts = topics.counts();
  EXPECT_EQ(counts.seen[0], topics.seen());
  EXPECT_EQ(counts.skipped[0], topics.skipped());
  Kinds kinds;
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) kinds.push_back({counts.seen[i], counts.skipped[i]});
  return kinds;
}

Found CountedAll(const PassCounter& counter, const PictureScanner& pictures) {
  return {Counted(counter.topics()), counter.topics().marks(), pictures.names()};
}

// The counts of "some" kinds (by mark), every other kind none.
Kinds Only(std::initializer_list<std::pair<char, ModelTopicCount>> some) {
  Kinds kinds(kFootnoteKinds);
  for (const auto& [mark, count] : some) kinds[std::string_view(kFootnoteMarks).find(mark)] = count;
  return kinds;
}

// Each way counts in its search pass and, in the same pass, must still find the occurrences that
// the model finds.
Found WithReplaceAll(std::string text) {
  const testing::ModelReplaced model = ModelRepair(text);
  PictureScanner pictures;
  PassCounter counter(&pictures);
  EXPECT_EQ(ReplaceAll(text, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, &counter), model.count);
  EXPECT_TRUE(text == model.text);
  return CountedAll(counter, pictures);
}

Found WithPieces(const std::string& text, std::size_t maxCount) {
  const testing::ModelReplaced model = ModelRepair(text);
  PictureScanner pictures;
  PassCounter counter(&pictures);
  std::vector<std::string_view> pieces;
  const int32_t found = ReplacementPieces(text, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true,
                                          maxCount, pieces, &counter);
  if (found >= 0) {
    EXPECT_EQ(found, model.count);
    std::string joined;
    for (const std::string_view piece : pieces) joined.append(piece);
    EXPECT_TRUE(joined == model.text);
  } else {
    EXPECT_GT(static_cast<std::size_t>(model.count), maxCount);
  }
  return CountedAll(counter, pictures);
}

// The text fed through a replacer of "pieceBytes" in pieces of "piece" bytes.
Found InPieces(const std::string& text, std::size_t piece, std::size_t pieceBytes) {
  StreamReplacer replacer(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, pieceBytes);
  PictureScanner pictures;
  PassCounter counter(&pictures);
  replacer.Count(&counter);
  replacer.Restart();
  std::string out;
  for (std::size_t from = 0; from < text.size(); from += piece) {
    replacer.Feed(std::string_view(text).substr(from, piece), out);
  }
  replacer.Finish(out);
  EXPECT_TRUE(out == ModelRepair(text).text);
  return CountedAll(counter, pictures);
}

struct VectorGatherRestored {
  ~VectorGatherRestored() { detail::AllowVectorGather(true); }
};

TEST(TopicCounter, WhatCountsAsATopicFootnote) {
  struct {
    std::string text;
    ModelTopicCount count;  // after the repair: seen, skipped
  } const cases[] = {
      {"#{\\footnote a}", {1, 0}},
      {"{\\cs16\\super #}{\\footnote a}", {1, 0}},      // the "#" in a formatting group of its own
      {"{\\up #}{\\*\\footnote a}", {1, 0}},            // marked, and repaired
      {"#{\\*\\FootNote a}", {1, 0}},                   // any letter case
      {"#\r\n{\r\n\\footnote a}", {1, 0}},              // line breaks between the parts
      {"#\n}\r\n\r\n{\\*\\footnote a}", {1, 0}},
      {"#{\\*\r\n\\footnote a}", {0, 1}},               // marked across a line break: left as it is
      {"#{\\*\\*\\footnote a}", {0, 1}},                // one of two marks is repaired
      {"#{\\*\n\\*\\footnote a}", {0, 1}},
      {"#{\r\\*\\footnote a}", {1, 0}},
      {"# {\\footnote a}", {0, 0}},                     // a blank is text
      {"#}}{\\footnote a}", {0, 0}},                    // the "#" closes one group, not two
      {"#{{\\footnote a}}", {0, 0}},
      {"#\t{\\footnote a}", {0, 0}},
      {"K{\\footnote a}${\\footnote b}", {0, 0}},        // other reference marks
      {"{\\footnote a}", {0, 0}},
      {"#{\\footnot", {0, 0}},                           // cut short by the end
      {"#{\\*", {0, 0}},
      {"#", {0, 0}},
      {"##{\\footnote a}", {1, 0}},
      {"#{\\*\\footnote #{\\footnote b}}", {2, 0}},
      {"#{\\* \\footnote a}", {0, 0}},                  // no footnote group after all
      {"#\0{\\footnote a}"s, {0, 0}},
      {"\0#{\\footnote a}"s, {1, 0}},
      {"{\\cs16\\super #}{\\footnote a} {\\up #}{\\*\\footnote b}\r\n#{\\*\r\n\\footnote c}", {2, 1}},
  };
  const VectorGatherRestored restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ModelTopics(ModelRepair(c.text).text), c.count) << "the model";
    const Kinds expected = Expected(c.text);
    EXPECT_EQ(expected[0], c.count) << "the model of every kind";
    for (const bool vector : {true, false}) {
      detail::AllowVectorGather(vector);
      EXPECT_EQ(WithReplaceAll(c.text).kinds, expected);
      EXPECT_EQ(WithPieces(c.text, kAny).kinds, expected);
      for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
        EXPECT_EQ(InPieces(c.text, piece, StreamReplacer::kPieceBytes).kinds, expected) << "pieces of " << piece;
      }
    }
  }
}

// Every other reference mark is found as "#" is; a "*" of "\*" is none.
TEST(TopicCounter, EveryKindOfFootnoteByItsMark) {
  struct {
    std::string text;
    Kinds kinds;  // after the repair; empty for none of any kind
  } const cases[] = {
      {"#{\\footnote a}${\\footnote b}K{\\footnote c}A{\\footnote d}+{\\footnote e}>{\\footnote f}!{\\footnote g}"
       "*{\\footnote h}@{\\footnote i}",
       Only({{'#', {1, 0}}, {'$', {1, 0}}, {'K', {1, 0}}, {'A', {1, 0}}, {'+', {1, 0}}, {'>', {1, 0}},
             {'!', {1, 0}}, {'*', {1, 0}}, {'@', {1, 0}}})},
      {"{\\up $}{\\*\\footnote t}{\\up K}{\\*\\*\\footnote k}K{\\*\r\n\\footnote k}", Only({{'$', {1, 0}}, {'K', {0, 2}}})},
      {"k{\\footnote a}a{\\footnote a}%{\\footnote a}&{\\footnote a}", {}},  // no marks: small letters, others
      {"{\\*}{\\footnote a}", {}},                                         // the "*" of "\*"
      {"{\\*{\\footnote a}}", {}},
      {"\\\\*{\\footnote a}", {}},                                         // taken as "\*" too
      {"x*{\\*\\footnote a}", Only({{'*', {1, 0}}})},
      {"*\r\n}{\\footnote a}", Only({{'*', {1, 0}}})},
      {"#${\\footnote a}", Only({{'$', {1, 0}}})},                         // only the mark just before
      {"K{\\footnote a}@{\\footnote b}K{\\*\\*\\footnote c}", Only({{'K', {1, 1}}, {'@', {1, 0}}})},
  };
  const VectorGatherRestored restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Kinds want = c.kinds.empty() ? Kinds(kFootnoteKinds) : c.kinds;
    EXPECT_EQ(Expected(c.text), want) << "the model";
    for (const bool vector : {true, false}) {
      detail::AllowVectorGather(vector);
      EXPECT_EQ(WithReplaceAll(c.text).kinds, want);
      EXPECT_EQ(WithPieces(c.text, kAny).kinds, want);
      for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
        EXPECT_EQ(InPieces(c.text, piece, StreamReplacer::kPieceBytes).kinds, want) << "pieces of " << piece;
      }
    }
  }
}

// The marks left before a line break, counted in the same pass, with a cut anywhere: after the
// repair, as the model counts them over the repaired text.
TEST(PassCounter, MarksLeftBeforeALineBreak) {
  struct {
    std::string text;
    int32_t marks;  // after the repair
  } const cases[] = {
      {"\\*\r\n\\footnote", 1},
      {"\\*\n\\FootNote", 1},
      {"\\*\r\n\r\n\n\\footnote", 1},
      {"\\*\\footnote", 0},              // repaired
      {"\\*\n\\*\\footnote", 1},         // the occurrence is repaired, and the mark before it is then next to it
      {"\\*\n\\*\n\\footnote", 1},      // only the mark next to the word
      {"\\*\n\\*\\*\\footnote", 0},      // one of two marks is repaired; the other stands before "\\*"
      {"\\*\\*\n\\footnote", 1},
      {"\\* \\footnote", 0},
      {"\\*\n \\footnote", 0},
      {"\\*\n\\footnot", 0},
      {"\\*\n", 0},
      {"\\\\*\n\\footnote", 1},         // taken as "\\*" too, as by the model
      {"{\\*\r\n\\footnote a}{\\*\\footnote b}{\\*\n\\FOOTNOTE c}", 2},
      {"x\0\\*\n\\footnote"s, 1},
      {"#{\\*\r\n\\footnote a}", 1},      // a topic footnote and a mark at once
  };
  const VectorGatherRestored restore;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(CountLineBrokenMarks(ModelRepair(c.text).text), c.marks) << "the model";
    for (const bool vector : {true, false}) {
      detail::AllowVectorGather(vector);
      EXPECT_EQ(WithReplaceAll(c.text).marks, c.marks);
      EXPECT_EQ(WithPieces(c.text, kAny).marks, c.marks);
      EXPECT_EQ(WithPieces(c.text, 0).marks, c.marks) << "too many occurrences for pieces";
      for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
        EXPECT_EQ(InPieces(c.text, piece, StreamReplacer::kPieceBytes).marks, c.marks) << "pieces of " << piece;
      }
    }
  }
}

// Random texts of the parts that footnotes of any kind, marks and picture references are made of,
// long enough to reach the vector search's blocks of 64 and 256 candidates and the portable search's
// blocks of 16 KiB, counted every way the repair counts: each must agree with the models.
TEST(PassCounter, EveryWayAgreesWithTheModels) {
  static const std::vector<std::string> kFragments = {
      "#", "}", "{", "\\*", "\\footnote", "\\FOOTNOTE", "\\foot", "note", "\\", "*", "\r", "\n", "\r\n\r\n", " ",
      "x", "{\\cs16\\super #}", "#{\\*\\footnote ", "{\\*\\footnote", "\\*\\*", "#{", "\0"s,
      "$", "K", "A", "+", ">", "!", "@", "k", "\\*{", "{\\up K}", "*{\\footnote ",
      "\\*\r\n", "\\*\n\\footnote", "\\{bmc ", "\\{bml a.bmp\\}", "\\}", "b.bmp", ";", "\\par ", "\\'41",
      "\\\\", "\\{", "{\\f7 ", "\\{bmrt pic.wmf;x.bmp\\}"};
  std::mt19937 random(23);
  const VectorGatherRestored restore;
  for (int round = 0; round < 80; ++round) {
    std::string text;
    const bool longText = round % 10 == 0;  // some 150 KB
    const int fragments = longText ? 3000 : 20 + static_cast<int>(random() % 400);
    for (int i = 0; i < fragments; ++i) {
      text += random() % 6 == 0 ? std::string(1 + random() % 300, ' ') : kFragments[random() % kFragments.size()];
    }
    const Found expected = ExpectedAll(text);
    for (const bool vector : {true, false}) {
      detail::AllowVectorGather(vector);
      const std::string what = "round " + std::to_string(round) + (vector ? ", vector" : ", portable");
      ASSERT_EQ(WithReplaceAll(text), expected) << what;
      ASSERT_EQ(WithPieces(text, kAny), expected) << what;
      ASSERT_EQ(WithPieces(text, 1), expected) << what << ", too many occurrences for pieces";
      for (const std::size_t piece : {1u, 7u, 64u, 255u, 4096u}) {
        if (longText && piece < 64) continue;
        for (const std::size_t room : {std::size_t{63}, StreamReplacer::kPieceBytes}) {
          ASSERT_EQ(InPieces(text, piece, room), expected) << what << ", pieces of " << piece << ", room " << room;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quenlow
