// The "\*" marks that the repair leaves as they are.
//
// The repair turns "\*\footnote" into "\footnote" only where the two stand side by side. RTF readers
// ignore line breaks in the source, so "\*", a line break and then "\footnote" is the same marked
// footnote to them, and the HTML Help converter skips it as it skips "\*\footnote"; the repair does
// not change it. The count below lets a report say how many such marks a file still holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenlow {

// Counts the places in "text" where "\*" is followed by one or more line-break bytes (CR and LF, in
// any number and order: CRLF, LF, CR, or several lines that are empty) and then by "\footnote" with
// its letters in any ASCII case. Pure; never fails. The count stops at INT32_MAX.
int32_t CountLineBrokenMarks(std::string_view text);

// CountLineBrokenMarks over a text that comes in pieces: after the last piece, count() is what
// CountLineBrokenMarks gives over the whole text, a mark cut by the end of a piece included. Keeps
// only the end of the text that may begin a mark not yet whole.
class LineBrokenMarkCounter {
 public:
  void Feed(std::string_view piece);
  int32_t count() const;
  // Forgets the text: the next piece begins a new one.
  void Restart();

 private:
  std::string tail_;
  std::string joined_;  // room for the kept end and the head of a piece, reused from piece to piece
  int64_t count_ = 0;
};

}  // namespace quenlow
