// The footnotes of a repaired text by kind (topics, titles, keywords, ...), counted in the search pass
// of each way the repair goes over a file (ReplaceAll, ReplacementPieces, StreamReplacer in pieces),
// against the plain model of tests/support over the repaired text.
#include "engine/text/topics.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/repair.h"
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

Kinds Counted(const TopicCounter& topics) {
  const FootnoteCounts counts = topics.counts();
  EXPECT_EQ(counts.seen[0], topics.seen());
  EXPECT_EQ(counts.skipped[0], topics.skipped());
  Kinds kinds;
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) kinds.push_back({counts.seen[i], counts.skipped[i]});
  return kinds;
}

// The counts of "some" kinds (by mark), every other kind none.
Kinds Only(std::initializer_list<std::pair<char, ModelTopicCount>> some) {
  Kinds kinds(kFootnoteKinds);
  for (const auto& [mark, count] : some) kinds[std::string_view(kFootnoteMarks).find(mark)] = count;
  return kinds;
}

// Each way counts the topic footnotes and, in the same pass, must still find the occurrences that
// the model finds.
Kinds WithReplaceAll(std::string text) {
  const testing::ModelReplaced model = ModelRepair(text);
  TopicCounter topics;
  EXPECT_EQ(ReplaceAll(text, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, &topics), model.count);
  EXPECT_TRUE(text == model.text);
  return Counted(topics);
}

Kinds WithPieces(const std::string& text, std::size_t maxCount) {
  const testing::ModelReplaced model = ModelRepair(text);
  TopicCounter topics;
  std::vector<std::string_view> pieces;
  const int32_t found = ReplacementPieces(text, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true,
                                          maxCount, pieces, &topics);
  if (found >= 0) {
    EXPECT_EQ(found, model.count);
    std::string joined;
    for (const std::string_view piece : pieces) joined.append(piece);
    EXPECT_TRUE(joined == model.text);
  } else {
    EXPECT_GT(static_cast<std::size_t>(model.count), maxCount);
  }
  return Counted(topics);
}

// The text fed through a replacer of "pieceBytes" in pieces of "piece" bytes.
Kinds InPieces(const std::string& text, std::size_t piece, std::size_t pieceBytes) {
  StreamReplacer replacer(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, pieceBytes);
  TopicCounter topics;
  replacer.CountTopics(&topics);
  replacer.Restart();
  std::string out;
  for (std::size_t from = 0; from < text.size(); from += piece) {
    replacer.Feed(std::string_view(text).substr(from, piece), out);
  }
  replacer.Finish(out);
  EXPECT_TRUE(out == ModelRepair(text).text);
  return Counted(topics);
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
      EXPECT_EQ(WithReplaceAll(c.text), expected);
      EXPECT_EQ(WithPieces(c.text, kAny), expected);
      for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
        EXPECT_EQ(InPieces(c.text, piece, StreamReplacer::kPieceBytes), expected) << "pieces of " << piece;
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
      EXPECT_EQ(WithReplaceAll(c.text), want);
      EXPECT_EQ(WithPieces(c.text, kAny), want);
      for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
        EXPECT_EQ(InPieces(c.text, piece, StreamReplacer::kPieceBytes), want) << "pieces of " << piece;
      }
    }
  }
}

// Random texts of the parts a footnote of any kind is made of, long enough to reach the vector search's
// blocks of 64 and 256 candidates and the portable search's blocks of 16 KiB, counted every way the
// repair counts: each must agree with the model over the repaired text.
TEST(TopicCounter, EveryWayAgreesWithTheModelOverTheRepairedText) {
  static const std::vector<std::string> kFragments = {
      "#", "}", "{", "\\*", "\\footnote", "\\FOOTNOTE", "\\foot", "note", "\\", "*", "\r", "\n", "\r\n\r\n", " ",
      "x", "{\\cs16\\super #}", "#{\\*\\footnote ", "{\\*\\footnote", "\\*\\*", "#{", "\0"s,
      "$", "K", "A", "+", ">", "!", "@", "k", "\\*{", "{\\up K}", "*{\\footnote "};
  std::mt19937 random(23);
  const VectorGatherRestored restore;
  for (int round = 0; round < 80; ++round) {
    std::string text;
    const bool longText = round % 10 == 0;  // some 150 KB
    const int fragments = longText ? 3000 : 20 + static_cast<int>(random() % 400);
    for (int i = 0; i < fragments; ++i) {
      text += random() % 6 == 0 ? std::string(1 + random() % 300, ' ') : kFragments[random() % kFragments.size()];
    }
    const Kinds expected = Expected(text);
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
