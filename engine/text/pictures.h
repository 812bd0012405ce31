// Pictures that a help project places by reference: "{bmc name}", "{bml name}", "{bmr name}" and
// their "t" and "wd" variants ("{bmct name}", "{bmlwd name}"), the keyword's letters in any case.
//
// In the RTF source such a reference is text: its braces are the escaped "\{" and "\}", and its
// text may be broken up by groups and control words that an editor put inside it
// ("\{bmc }{\f7 Properties.bmp}{\f7 \}"). PictureScanner reads the RTF's text as the converter
// reads it (control words, group braces and line ends are no text; "\'hh" is the byte hh, "\\" a
// backslash) and takes each reference, from a "\{" to the next "\}", from it. The name is the text after
// the keyword and its blanks, up to the closing brace, blanks around it trimmed; a ';' separates
// several names ("{bmc a.bmp;b.bmp}"), each taken. A reference broken by a paragraph end, or
// longer than kMaxReference bytes of text, is none.
//
// Where a project's pictures are found: engine/project/picture_finder.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

inline constexpr std::size_t kMaxReference = 512;

//
// Outside a reference only its beginning matters: a "{" after an odd number of backslashes ("\{";
// "\\{" is a backslash and a group's brace). The scanner reads byte by byte only from there to the
// reference's end; the braces after a backslash are shown to it, either by Feed, which looks for
// them itself, or by the repair's search, which finds them in its pass over the text (Continue and
// Brace).
class PictureScanner {
 public:
  // Reads the next bytes of the RTF; a reference may be split between two calls.
  void Feed(std::string_view bytes);
  // The next bytes of the RTF, [begin, end), for Brace to be shown their braces: a reference begun
  // before is read on here. The bytes must stay readable until the next Continue.
  void Continue(const char* begin, const char* end);
  // A "{" right after a backslash at "at", in the bytes given to Continue last, after the braces
  // shown before it (any "{" may be shown; one that is part of a reference read already is passed
  // over). The backslash may stand before those bytes.
  void Brace(const char* at);
  // Forgets everything read: the content is read again from its start.
  void Restart() { *this = PictureScanner(); }
  // The names referenced so far, each once (the first spelling of names equal but for ASCII letter
  // case), in the order first referenced, as bytes of the RTF.
  const std::vector<std::string>& names() const { return names_; }

 private:
  enum class State { Text, Backslash, Word, Parameter, Hex };
  // Whether the byte at hand is read byte by byte: inside a reference, or a control word.
  bool Reading() const { return inReference_ || state_ != State::Text; }
  // Reads the bytes from piece_ + from on while Reading(); returns where it stopped (size_ at the
  // end of the bytes).
  std::size_t Read(std::size_t from);
  // Reads one byte; false when it is to be read again, in another state.
  bool Step(char c);
  void Open();   // "\{"
  void Close();  // "\}"
  void Character(char c);
  void Break();
  void Take(std::string_view text);

  State state_ = State::Text;
  // The bytes given to Continue last, where reading stopped in them (nothing before is looked at
  // for braces), and the backslashes that end them.
  const char* piece_ = nullptr;
  std::size_t size_ = 0;
  std::size_t stop_ = 0;
  std::size_t trailing_ = 0;
  // The backslashes right before piece_ + stop_ that stand before piece_.
  std::size_t carried_ = 0;
  int hexDigits_ = 0;
  unsigned hex_ = 0;
  std::string word_;
  bool inReference_ = false;
  std::string reference_;
  std::vector<std::string> names_;
  std::vector<std::string> folded_;
};

// The pictures "rtf" references, as PictureScanner finds them in it read at once.
std::vector<std::string> PictureReferences(std::string_view rtf);

}  // namespace quenlow
