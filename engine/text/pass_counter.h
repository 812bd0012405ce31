// What the repair's search finds in a text beside the occurrences, in its one pass over the text:
// the footnotes of every kind and the marks left before a line break (TopicCounter, topics.h), and
// the pictures placed by reference (PictureScanner, pictures.h).
//
// The search shows it every byte of kPassBytes (and every "{" right after a backslash, kPassEscaped)
// as it meets them, in ascending order: the reference marks of footnotes (the "*" of "\*" among
// them) and the braces that may open a picture reference. Each counter reads on from there over
// the few bytes it needs, so no byte of the text is gone over twice.
//
// A text may come in pieces (StreamReplacer): Continue is given each piece's new bytes before its
// bytes are shown. One object serves one text from Restart to Finish.
#pragma once

#include <cstddef>

#include "engine/text/pictures.h"
#include "engine/text/topics.h"

namespace quenlow {

inline constexpr const char* kPassBytes = kFootnoteMarks;
inline constexpr char kPassEscaped = '{';

class PassCounter {
 public:
  // With "pictures", the picture references too (restarted with the text).
  explicit PassCounter(PictureScanner* pictures = nullptr) : pictures_(pictures) {}

  void Restart() {
    topics_.Restart();
    if (pictures_ != nullptr) pictures_->Restart();
  }
  // The new bytes of the next piece, text[from, n) of the piece text[0, n) (whose bytes before
  // "from" were shown with the piece before).
  void Continue(const unsigned char* text, std::size_t from, std::size_t n) {
    topics_.Continue(text + from, n - from);
    if (pictures_ != nullptr) {
      const char* const bytes = reinterpret_cast<const char*>(text);
      pictures_->Continue(bytes + from, bytes + n);
    }
  }
  // A byte the search met at text[at] of the piece text[0, n).
  void Hit(const unsigned char* text, std::size_t n, std::size_t at) {
    if (text[at] == kPassEscaped) {
      if (pictures_ != nullptr) pictures_->Brace(reinterpret_cast<const char*>(text) + at);
      return;
    }
    topics_.Mark(text, n, at);
  }
  void Finish() { topics_.Finish(); }

  const TopicCounter& topics() const { return topics_; }
  // The counts of the text, with "occurrences" as the search found them.
  Counts counts(int32_t occurrences) const {
    return {occurrences, topics_.marks(), topics_.counts()};
  }

 private:
  TopicCounter topics_;
  PictureScanner* pictures_;
};

}  // namespace quenlow
