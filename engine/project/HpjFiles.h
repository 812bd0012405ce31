// Reader of WinHelp project files (.hpj).
//
// A project file is an INI-like text: "[SECTION]" header lines, each followed by the section's lines.
// THpjFile reads the whole file once, when it is created, splits it into lines and hands out the
// entries of a section. It never writes the file and knows nothing of RTF or of windows.
//
// Line splitting: a line ends at CR, at LF or at the pair CR LF (so LF CR and CR CR each end two
// lines); the line end is not part of the line; a line end at the very end adds no empty line; a NUL
// byte ends the text. Lines are kept byte for byte: blanks, tabs, case and comments stay.
//
// Sections are found as the help compiler finds them: a header line may have blanks and tabs around
// it and a comment (from a ';' on) after it; within a section a line whose first byte other than a
// blank or tab is ';' is a comment, and one whose first such byte is '[' ends the section.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/files/file_io.h"

namespace quenlow {

// One entry of the [FILES] section and where it was read.
struct THpjEntry {
  std::string name;          // the line exactly as stored
  std::string includedFrom;  // the file an #include read it from (its path), or empty: the project itself
  std::size_t line = 0;      // its line in that file, from 1
  bool operator==(const THpjEntry&) const = default;
};

// At most this many #include files are open at once, one inside the other.
inline constexpr int kMaxIncludeDepth = 5;

class THpjFile {
 public:
  // Reads the project file at "fileName" whole, opened with no sharing.
  // Throws Error("Cannot open file <fileName>") when it cannot be opened (missing, not a regular file,
  // locked by another program, access refused), Error("Stream read error") when fewer bytes can be
  // read than its size, OutOfMemory when its content cannot be held.
  explicit THpjFile(const std::string& fileName);

  THpjFile(const THpjFile&) = delete;
  THpjFile& operator=(const THpjFile&) = delete;

  // Appends the names of GetFileEntries to "target", in the same order.
  void GetFiles(std::vector<std::string>& target) const;

  // Appends the entries of the [FILES] section in the order the help compiler reads them: the lines
  // of GetSectionLines("[FILES]"), where a line "#include <file>", "#include \"file\"" or
  // "#include file" (blanks and tabs allowed before and after "#include", written in any letter case)
  // stands for the lines of that file, read by the same rules: empty and comment lines skipped, an
  // #include taken in the same way, every other line an entry as stored (a line beginning with '['
  // too: an included file holds entries only). The file is named relative to the project's folder
  // (also inside an included file), or absolutely, as a ROOT folder is (NativeRootFolder). The files
  // are read when this is called. Throws Error(CannotOpen) "Cannot open file PATH, included at line N
  // of FILE" when one cannot be read, and Error "Cannot include file PATH in itself, at line N of
  // FILE" when it is the project or a file that includes it, or "Cannot include file PATH more than
  // 5 deep, at line N of FILE" (kMaxIncludeDepth); "target" then holds what it held before.
  void GetFileEntries(std::vector<THpjEntry>& target) const;

  // Appends the entries of the section that "header" (a whole header line such as "[FILES]") opens.
  // The header line is the first line that, with blanks and tabs around it and a comment after the
  // header cut off, equals "header", letters compared in either case (files::EqualsIgnoringCase: the
  // user's locale on Windows, ASCII letters elsewhere). After it, empty lines and comment lines (the
  // first byte other than a blank or tab is ';') are skipped, the first line whose first such byte is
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

  // Appends the folders that the BMROOT option names, where the pictures the RTF files place by
  // reference and the entries of [BITMAPS] are looked for (pictures.h), by the same rules as
  // GetRoots: "BMROOT=art, ..\shared ; pictures" gives "art" and "..\shared".
  void GetBitmapRoots(std::vector<std::string>& target) const;

  // Appends the names the [BITMAPS] section lists, as the help compiler reads them (CompilerReading:
  // a comment cut off, blanks and tabs trimmed), in file order; lines that leave no name are left out.
  void GetBitmaps(std::vector<std::string>& target) const;

 private:
  // The section's entries with their line numbers in FLines, from 0.
  void SectionLines(const std::string& header, std::vector<std::pair<std::size_t, std::string>>& target) const;
  // The folders of the [OPTIONS] lines whose option name is "option" (GetRoots).
  void FolderOption(std::string_view option, std::vector<std::string>& target) const;

  std::string FFileName;
  std::vector<std::string> FLines;
  files::FileId FId;  // the project's own file, which no #include may name
};

// A project as a run takes it, read in one call: its folder, its listed files and the [OPTIONS]
// that the plan and the pictures need. A new option for the run is one field here and one line in
// ReadProject.
struct HpjProject {
  std::string path;                      // the project file, as given
  std::string folder;                    // the native folder its names are taken in, ending in its separator, or ""
  std::vector<THpjEntry> entries;        // GetFileEntries
  std::vector<std::string> names;        // the entries' names, in the same order
  std::vector<std::string> roots;        // GetRoots
  std::vector<std::string> bitmapRoots;  // GetBitmapRoots
  std::vector<std::string> bitmaps;      // GetBitmaps
};

// Reads the project file at "path" (THpjFile), with "folder" as the native folder its names are
// taken in (a native folder ending in its separator, or "" for the current folder). Throws what
// THpjFile and GetFileEntries throw.
HpjProject ReadProject(const std::string& path, std::string folder);

// Splits a file's bytes into lines by the rules above. Exposed for the reader's tests.
std::vector<std::string> SplitProjectLines(const std::string& bytes);

}  // namespace quenlow
