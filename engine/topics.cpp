#include "engine/topics.h"

#include <limits>

namespace quenlow {
namespace {

constexpr char kWord[] = "footnote";
constexpr unsigned kWordLetters = sizeof kWord - 1;

bool LineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c; }

int32_t Clamped(int64_t count) {
  return count < std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(count)
                                                      : std::numeric_limits<int32_t>::max();
}

}  // namespace

void TopicCounter::Restart() {
  stage_ = Stage::None;
  seen_ = 0;
  skipped_ = 0;
}

void TopicCounter::Mark(const unsigned char* text, std::size_t n, std::size_t at) {
  stage_ = Stage::Hash;
  marks_ = 0;
  lastRemoved_ = false;
  Run(text, at + 1, n);
}

void TopicCounter::Continue(const unsigned char* text, std::size_t n) {
  if (stage_ != Stage::None) Run(text, 0, n);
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
          ++(left == 0 ? seen_ : skipped_);
          stage_ = Stage::None;
        }
        break;
    }
  }
}

int32_t TopicCounter::seen() const { return Clamped(seen_); }
int32_t TopicCounter::skipped() const { return Clamped(skipped_); }

}  // namespace quenlow
