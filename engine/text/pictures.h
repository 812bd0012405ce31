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

class PictureScanner {
 public:
  // Reads the next bytes of the RTF; a reference may be split between two calls.
  void Feed(std::string_view bytes);
  // Forgets everything read: the content is read again from its start.
  void Restart() { *this = PictureScanner(); }
  // The names referenced so far, each once (the first spelling of names equal but for ASCII letter
  // case), in the order first referenced, as bytes of the RTF.
  const std::vector<std::string>& names() const { return names_; }

 private:
  enum class State { Text, Backslash, Word, Parameter, Hex };
  std::size_t Skip(std::string_view bytes, std::size_t from);
  void Open();   // "\{"
  void Close();  // "\}"
  void Character(char c);
  void Break();
  void Take(std::string_view text);

  State state_ = State::Text;
  std::size_t backslashes_ = 0;  // outside a reference: the backslashes that ended the bytes before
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
