// Reader of WinHelp project files (.hpj).
//
// A project file is an INI-like text: "[SECTION]" header lines, each followed by the section's lines.
// THpjFile reads the whole file once, when it is created, splits it into lines and hands out the
// entries of a section. It never writes the file and knows nothing of RTF or of windows.
//
// Line splitting: a line ends at CR, at LF or at the pair CR LF (so LF CR and CR CR each end two
// lines); the line end is not part of the line; a line end at the very end adds no empty line; a NUL
// byte ends the text. Lines are kept byte for byte: blanks, tabs, case and comments stay.
#pragma once

#include <string>
#include <vector>

namespace quenlow {

class THpjFile {
 public:
  // Reads the project file at "fileName" whole, opened with no sharing.
  // Throws Error("Cannot open file <fileName>") when it cannot be opened (missing, not a regular file,
  // locked by another program, access refused), Error("Stream read error") when fewer bytes can be
  // read than its size, OutOfMemory when its content cannot be held.
  explicit THpjFile(const std::string& fileName);

  THpjFile(const THpjFile&) = delete;
  THpjFile& operator=(const THpjFile&) = delete;

  // Appends the entries of the [FILES] section to "target": GetSectionLines("[FILES]", target).
  void GetFiles(std::vector<std::string>& target) const;

  // Appends the entries of the section that "header" (a whole header line such as "[FILES]") opens.
  // The header line is the first line equal to "header" as a whole, letters compared in either case
  // (files::EqualsIgnoringCase: the user's locale on Windows, ASCII letters elsewhere). After it,
  // empty lines and lines whose first byte is ';' are skipped, the first line whose first byte is
  // '[' ends the section, and every other line is appended unchanged, in file order.
  // Rows that "target" held before stay in front. No section, or no entries: nothing is appended.
  void GetSectionLines(const std::string& header, std::vector<std::string>& target) const;

  // Appends the folders that the ROOT option names, where the relative names of [FILES] are
  // looked for after the project's own folder, in the order the project gives them, each as written.
  // They come from the entries of the first [OPTIONS] section (GetSectionLines("[OPTIONS]")) whose
  // option name, the part before the first '=' with blanks and tabs around it trimmed, is "ROOT" in
  // any letter case (ASCII): several such lines, each a list of folders separated by commas, with
  // a comment (from a ';' on) cut off and blanks and tabs around each folder trimmed. Empty folders
  // are left out. "ROOT= ..,." gives ".." and "."; "root=rtf ; sources" gives "rtf".
  void GetRoots(std::vector<std::string>& target) const;

 private:
  std::string FFileName;
  std::vector<std::string> FLines;
};

// Splits a file's bytes into lines by the rules above. Exposed for the reader's tests.
std::vector<std::string> SplitProjectLines(const std::string& bytes);

}  // namespace quenlow
