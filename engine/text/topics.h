// The footnotes of an RTF file as the HTML Help converter finds them once the file is repaired, by
// their reference marks.
//
// Every WinHelp topic begins with a footnote whose reference mark is "#"; its other footnotes give
// the topic's title ("$"), keywords ("K", "A"), browse sequence ("+"), window (">"), entry macros
// ("!"), build tags ("*") and comments ("@"). A footnote of a kind is its mark standing just before
// a footnote's group, as for "#": the "#", then, when the "#" closes a formatting
// group of its own as word processors write it ("{\cs16\super #}{\footnote ...}"), one "}", then
// the "{" of the group, then "\footnote" (its letters in any ASCII case), with any number of "\*"
// marks between "{" and "\footnote" ("#{\*\footnote ...}"). Line breaks (CR and LF, any number)
// may stand between these parts, since RTF readers ignore them; nothing else may. A topic footnote
// that no "\*" marks is one the converter sees; one that is still marked is one it skips. A "*"
// right after a "\" is the "\*" mark itself, never a reference mark.
//
// TopicCounter counts the footnotes of every kind of the repaired text while the repair's search
// goes over the text as it was read, in the same pass: the search shows it every reference mark,
// and it reads the few bytes after it. A "\*" that stands right before "\footnote" is an occurrence of the repair's
// pattern, which the repair removes; any other "\*" stays. So a topic footnote whose marks are all
// gone after the repair is one "#{\footnote", "#{\*\footnote" or "#}{\*\footnote" of the text as
// read; "#{\*\*\footnote" and "#{\*" CR LF "\footnote" stay marked.
//
// In the same pass it counts the "\*" marks that the repaired text still holds before a line break
// and "\footnote" (CountLineBrokenMarks, marks.h): at each "\*" the search shows it that a line
// break follows, it reads on over the line breaks to "\footnote", or to "\*\footnote", an
// occurrence that the repair turns into "\footnote". A "\*" met on the way, with line breaks after
// it, is where such a mark begins anew.
//
// A text may come in pieces (StreamReplacer): a footnote or a mark cut by the end of a piece is
// carried on into the next one. One object serves one text from Restart to Finish.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quenlow {

// The reference marks of the footnotes counted, in the order of their counts; "#" (topics) first.
inline constexpr char kFootnoteMarks[] = "#$KA+>!*@";
inline constexpr std::size_t kFootnoteKinds = sizeof kFootnoteMarks - 1;

// The footnotes of each kind (by the index of its mark in kFootnoteMarks) that the converter sees
// after the repair, and those it skips, still marked with "\*". A file's counts stop at INT32_MAX.
template <typename Count>
struct BasicFootnoteCounts {
  std::array<Count, kFootnoteKinds> seen{};
  std::array<Count, kFootnoteKinds> skipped{};
  bool operator==(const BasicFootnoteCounts&) const = default;
};
using FootnoteCounts = BasicFootnoteCounts<int32_t>;

// What a repair counts in a file, and a prediction and a report with it (Counts); with a wider
// count, the sums of a project or a run (CountSums).
template <typename Count>
struct BasicCounts {
  Count occurrences = 0;  // "\*\footnote" repaired, or to repair
  Count marks = 0;        // "\*" left before a line break and "\footnote" (marks.h)
  BasicFootnoteCounts<Count> footnotes;  // after the repair, by kind; "#" (topics) first
  Count topics() const { return footnotes.seen[0]; }
  Count skippedTopics() const { return footnotes.skipped[0]; }

  template <typename Other>
  BasicCounts& operator+=(const BasicCounts<Other>& other) {
    occurrences += other.occurrences;
    marks += other.marks;
    for (std::size_t i = 0; i < kFootnoteKinds; ++i) {
      footnotes.seen[i] += other.footnotes.seen[i];
      footnotes.skipped[i] += other.footnotes.skipped[i];
    }
    return *this;
  }
  bool operator==(const BasicCounts&) const = default;
};
using Counts = BasicCounts<int32_t>;
using CountSums = BasicCounts<long long>;

class TopicCounter {
 public:
  // Forgets the text and its counts: the next piece begins a new text.
  void Restart();

  // A byte of kFootnoteMarks at text[at] of the piece text[0, n): reads on from text[at + 1]. A
  // footnote not yet whole at the end of the piece is kept for Continue. The marks of a piece must
  // be shown in ascending order, after Continue.
  void Mark(const unsigned char* text, std::size_t n, std::size_t at) {
    // Most marks in RTF are no reference marks of a footnote (capitals in the text, the "*" of
    // "\*\"): a byte after them other than these ends them here, without a call.
    if (at + 1 < n) {
      const unsigned char next = text[at + 1];
      if (next != '{' && next != '}' && next != '\r' && next != '\n') return;
    }
    // The "*" of "\*" is no reference mark, but may begin a mark left before a line break. The byte
    // before is in the piece: a piece of StreamReplacer begins with the last bytes of the piece
    // before, unless an occurrence ended there, whose last byte is no "\".
    if (text[at] == '*' && at > 0 && text[at - 1] == '\\') {
      BeginMark(text, n, at);
      return;
    }
    Begin(text, n, at);
  }

  // The next piece of the text, text[0, n): a footnote begun in an earlier piece goes on here.
  void Continue(const unsigned char* text, std::size_t n);

  // The text has ended: a footnote or mark not yet whole is none.
  void Finish() {
    stage_ = Stage::None;
    markStage_ = MarkStage::None;
  }

  // The topic ("#") footnotes the converter sees after the repair, and those it skips. Both stop
  // at INT32_MAX.
  int32_t seen() const;
  int32_t skipped() const;
  // The footnotes of every kind.
  FootnoteCounts counts() const;
  // The "\*" marks left before a line break and "\footnote"; stops at INT32_MAX.
  int32_t marks() const;

 private:
  enum class Stage : unsigned char {
    None,       // no footnote begun
    Hash,       // after the reference mark
    Close,      // after the "}" of the "#"'s own group
    Open,       // after the "{" of the footnote's group
    Backslash,  // after a "\" that begins "\*" or "\footnote"
    Marked,     // after a "\*"
    Word,       // inside "footnote": "letters_" of it matched
  };

  // The stages of a mark left before a line break: "\*", line breaks, then "\footnote" or
  // "\*\footnote".
  enum class MarkStage : unsigned char {
    None,       // no mark begun
    Star,       // after the "\*"
    Breaks,     // after one line break or more
    Backslash,  // after the "\" that follows them
    Inner,      // after a "\*" that follows them: an occurrence if "\footnote" follows
    Occurrence, // after the "\" of that "\footnote"
    Word,       // inside "footnote": "markLetters_" of it matched
  };

  // Mark once the byte after the mark may go on with a footnote.
  void Begin(const unsigned char* text, std::size_t n, std::size_t at);
  // Mark at the "*" of a "\*" that a line break may follow.
  void BeginMark(const unsigned char* text, std::size_t n, std::size_t at);

  // Goes on with the footnote begun over text[from, n); keeps the stage reached at the end.
  void Run(const unsigned char* text, std::size_t from, std::size_t n);
  // The same for the mark begun.
  void RunMark(const unsigned char* text, std::size_t from, std::size_t n);

  Stage stage_ = Stage::None;
  unsigned kind_ = 0;  // the index in kFootnoteMarks of the footnote's mark
  unsigned letters_ = 0;
  // The "\*" marks of the footnote, and whether the last one stands right before the "\footnote"
  // (then the repair removes it). "unbroken_": no line break since the last mark.
  int64_t marks_ = 0;
  bool unbroken_ = false;
  bool lastRemoved_ = false;
  std::array<int64_t, kFootnoteKinds> seen_{};
  std::array<int64_t, kFootnoteKinds> skipped_{};
  MarkStage markStage_ = MarkStage::None;
  unsigned markLetters_ = 0;
  // Where in the piece the last mark stopped reading: a "\*" before it was read as part of that
  // mark. Null before the first mark of a piece.
  const unsigned char* markStop_ = nullptr;
  int64_t lineBroken_ = 0;  // the marks left before a line break
};

}  // namespace quenlow
