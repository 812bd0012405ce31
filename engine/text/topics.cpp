#include "engine/text/topics.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quenlow {
namespace {

constexpr char kWord[] = "footnote";
constexpr unsigned kWordLetters = sizeof kWord - 1;

// The index in kFootnoteMarks of each mark byte, plus one; 0 for every other byte.
constexpr std::array<unsigned char, 256> kKindOf = [] {
  std::array<unsigned char, 256> kinds{};
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) {
    kinds[static_cast<unsigned char>(kFootnoteMarks[i])] = static_cast<unsigned char>(i + 1);
  }
  return kinds;
}();

bool LineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

int32_t Clamped(int64_t count) {
  return count < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(count)
                                                      : std::numeric_limits<int32_t>::max();
}

}  // namespace

void TopicCounter::Restart() {
  stage_ = Stage::None;
  markStage_ = MarkStage::None;
  markStop_ = nullptr;
  lineBroken_ = 0;
  seen_.fill(0);
  skipped_.fill(0);
}

namespace {

// True when the 9 bytes at "p" are "\footnote", its letters in any ASCII case: for a small letter l,
// only l and its capital give l once bit 0x20 is set.
bool FootnoteWordAt(const unsigned char* p) {
  if (p[0] != '\\') return false;
  std::uint64_t word;
  std::memcpy(&word, p + 1, 8);
  std::uint64_t want;
  std::memcpy(&want, kWord, 8);
  return (word | 0x2020202020202020u) == want;
}

}  // namespace

void TopicCounter::Begin(const unsigned char* text, std::size_t n, std::size_t at) {
  const unsigned char mark = text[at];
  const unsigned kind = kKindOf[mark] - 1u;
  // The "*" of "\*" (of "{\*\footnote" among them) is no reference mark: Mark has passed it to
  // BeginMark. Every mark byte that a footnote begun before consists of is such a "*", so no two
  // footnotes are ever under way at once.
  std::size_t p = at + 1;
  // The forms word processors and help authoring tools write, "#{\footnote", "#{\*\footnote" and
  // the same after "}", without line breaks: decided here; every other one goes through Run.
  if (n - p >= 13) {
    if (text[p] == '}') {
      ++p;
      // A mark in a formatting group of its own in the text ("{\up K} ..."): no footnote follows.
      if (text[p] != '{' && !LineBreak(text[p])) return;
    }
    if (text[p] == '{') {
      ++p;
      if (text[p] == '\\' && text[p + 1] == '*') p += 2;  // removed by the repair when "\footnote" follows
      if (FootnoteWordAt(text + p)) {
        ++seen_[kind];
        return;
      }
    }
  }
  stage_ = Stage::Hash;
  kind_ = kind;
  marks_ = 0;
  lastRemoved_ = false;
  Run(text, at + 1, n);
}

void TopicCounter::Continue(const unsigned char* text, std::size_t n) {
  if (stage_ != Stage::None) Run(text, 0, n);
  markStop_ = nullptr;
  if (markStage_ != MarkStage::None) RunMark(text, 0, n);
}

void TopicCounter::BeginMark(const unsigned char* text, std::size_t n, std::size_t at) {
  // A mark under way, or one that ended after this "\*", has read it already: it can only be a
  // "\*" that follows its line breaks, where RunMark began the mark anew itself.
  if (markStage_ != MarkStage::None || (markStop_ != nullptr && text + at < markStop_)) return;
  markStage_ = MarkStage::Star;
  RunMark(text, at + 1, n);
}

void TopicCounter::RunMark(const unsigned char* text, std::size_t from, std::size_t n) {
  std::size_t i = from;
  for (; i < n && markStage_ != MarkStage::None; ++i) {
    const unsigned char c = text[i];
    switch (markStage_) {
      case MarkStage::None: break;
      case MarkStage::Star:
        markStage_ = LineBreak(c) ? MarkStage::Breaks : MarkStage::None;
        break;
      case MarkStage::Breaks:
        markStage_ = LineBreak(c) ? MarkStage::Breaks : c == '\\' ? MarkStage::Backslash : MarkStage::None;
        break;
      case MarkStage::Backslash:
        if (c == '*') {
          markStage_ = MarkStage::Inner;
        } else if (Lower(c) == static_cast<unsigned char>(kWord[0])) {
          markLetters_ = 1;
          markStage_ = MarkStage::Word;
        } else {
          markStage_ = MarkStage::None;
        }
        break;
      case MarkStage::Inner:
        // "\*" and a line break: the mark next to "\footnote" would be this one.
        markStage_ = LineBreak(c) ? MarkStage::Breaks : c == '\\' ? MarkStage::Occurrence : MarkStage::None;
        break;
      case MarkStage::Occurrence:
        if (Lower(c) == static_cast<unsigned char>(kWord[0])) {
          markLetters_ = 1;
          markStage_ = MarkStage::Word;
        } else {
          markStage_ = MarkStage::None;
        }
        break;
      case MarkStage::Word:
        if (Lower(c) != static_cast<unsigned char>(kWord[markLetters_])) {
          markStage_ = MarkStage::None;
        } else if (++markLetters_ == kWordLetters) {
          ++lineBroken_;
          markStage_ = MarkStage::None;
        }
        break;
    }
  }
  // Where the mark ended: at the byte that ended it, which may begin another (a "\*" after
  // "\*" LF "\*\"), or at the end of the piece.
  markStop_ = text + (markStage_ == MarkStage::None && i > from ? i - 1 : i);
}

void TopicCounter::Run(const unsigned char* text, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < n && stage_ != Stage::None; ++i) {
    const unsigned char c = text[i];
    switch (stage_) {
      case Stage::None: break;
      case Stage::Hash:
        stage_ = LineBreak(c) ? Stage::Hash : c == '}' ? Stage::Close : c == '{' ? Stage::Open : Stage::None;
        break;
      case Stage::Close:
        stage_ = LineBreak(c) ? Stage::Close : c == '{' ? Stage::Open : Stage::None;
        break;
      case Stage::Open:
        stage_ = LineBreak(c) ? Stage::Open : c == '\\' ? Stage::Backslash : Stage::None;
        break;
      case Stage::Marked:
        if (LineBreak(c)) {
          unbroken_ = false;
        } else if (c == '\\') {
          lastRemoved_ = unbroken_;  // "\*\footnote" side by side, should the word follow
          stage_ = Stage::Backslash;
        } else {
          stage_ = Stage::None;
        }
        break;
      case Stage::Backslash:
        if (c == '*') {
          ++marks_;
          unbroken_ = true;
          stage_ = Stage::Marked;
        } else if (Lower(c) == static_cast<unsigned char>(kWord[0])) {
          letters_ = 1;
          stage_ = Stage::Word;
        } else {
          stage_ = Stage::None;
        }
        break;
      case Stage::Word:
        if (Lower(c) != static_cast<unsigned char>(kWord[letters_])) {
          stage_ = Stage::None;
        } else if (++letters_ == kWordLetters) {
          const int64_t left = marks_ - (marks_ > 0 && lastRemoved_ ? 1 : 0);
          ++(left == 0 ? seen_ : skipped_)[kind_];
          stage_ = Stage::None;
        }
        break;
    }
  }
}

int32_t TopicCounter::seen() const { return Clamped(seen_[0]); }
int32_t TopicCounter::skipped() const { return Clamped(skipped_[0]); }
int32_t TopicCounter::marks() const { return Clamped(lineBroken_); }

FootnoteCounts TopicCounter::counts() const {
  FootnoteCounts counts;
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) {
    counts.seen[i] = Clamped(seen_[i]);
    counts.skipped[i] = Clamped(skipped_[i]);
  }
  return counts;
}

}  // namespace quenlow
