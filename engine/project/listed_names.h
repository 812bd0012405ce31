// The names a WinHelp project lists, as its help compiler reads them, and where each is found on
// this system. The path text these rules are made of (folder and file parts, backup names) is in
// engine/files/path_text.h.
//
// Pure string functions on byte strings: nothing here touches the file system. The folder
// separators are the backslash and the colon, as in Windows paths, and "/" as well, which both
// systems' file APIs take as one (so that the same rules serve the native paths of POSIX systems).
// The functions that split names take the project's code page ("codePage", 0 for the system's ANSI
// code page), as path_text.h describes.
#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// Resolves a listed name against the project folder "projectDir" by the first rule that applies:
//   1. the name contains "..\" anywhere: projectDir followed by the name without its first three
//      characters ("..\a.rtf" lies in the project folder itself);
//   2. the name contains neither '\\' nor ':': projectDir followed by the name ('/' is no separator
//      here, so "sub/a.rtf" resolves by this rule);
//   3. otherwise the name unchanged ("E:\Other\b.rtf", "sub\c.rtf", ".\c.rtf", "E:c.rtf").
// Nothing is trimmed and no letter case changes. The result is in the project's own (Windows) form.
std::string ResolveListedName(std::string_view listedName, std::string_view projectDir, unsigned codePage = 0);

// How a help compiler reads a listed name that carries a comment: the name cut at its first ';',
// with blanks and tabs trimmed at both ends. "hlpdemo.rtf  ; main topics" gives "hlpdemo.rtf".
std::string CompilerReading(std::string_view listedName);

// Where a listed name is found on this system.
struct NativeName {
  // False when the name cannot be opened here at all: on POSIX systems a drive letter ("E:\x.rtf",
  // "E:c.rtf") or a network share ("\\server\share\x.rtf"). "path" then holds the name as
  // resolved, for the message. Always true on Windows.
  bool openable = true;
  // The native path. A result that is still relative is taken relative to the project folder, never
  // to the process's current folder. On POSIX systems the backslashes of the listed name are turned
  // into '/'; on Windows the listed name, in the code page "codePage", is joined to the folder in
  // UTF-8, as native paths are carried there (files/win32/wide.h), separators as listed.
  std::string path;
};

// Applies ResolveListedName, then makes the result a native path. "projectDir" is a native folder
// ending in its separator (or empty for the current folder); its bytes are kept as they are (on
// Windows one that is not valid UTF-8 is in the ANSI code page, and the listed bytes are then
// joined to it as they are).
//
// On Windows a relative result of rule 3 is read as the help tools read it once the project was
// chosen, with the project folder as the current folder: "sub\c.rtf" and ".\c.rtf" follow
// "projectDir"; a name rooted on the current drive ("\c.rtf") goes on the project folder's drive
// (or share); a drive-relative name on the project folder's own drive ("C:c.rtf" in "C:\Proj\")
// follows "projectDir" as well. A drive-relative name on another drive ("E:c.rtf") is left to the
// system, which takes it relative to that drive's current folder.
NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir, unsigned codePage = 0);

// True when the listed name lies relative to the folder it is looked for in, so that a project's
// ROOT folders serve for it too: a name that contains "..\" (rule 1) or no folder part (rule 2),
// or one with a folder part that neither begins with a separator ('\\' or '/': the root of a drive
// or a share) nor bears a drive letter ("sub\c.rtf", ".\c.rtf"). "E:\x.rtf", "E:c.rtf" and
// "\x.rtf" are not relative.
bool IsRelativeListedName(std::string_view listedName, unsigned codePage = 0);

// The native folder, ending in its separator, that the folder "root" of a project's ROOT option
// names (as written there, in the project's own Windows form). A relative folder ("..", ".",
// "rtf\en") is taken from the project folder "projectDir" (a native folder ending in its separator,
// or empty for the current folder); an absolute one stays as written. On POSIX systems backslashes
// become '/', a folder beginning with one is absolute, and one with a drive letter or on a network
// share cannot be opened ("openable" false). On Windows a folder rooted on the current drive
// ("\help") goes on the project folder's drive, and one relative to the project folder's own drive
// ("C:help" in "C:\Proj\") follows "projectDir", as NativeListedPath takes names.
NativeName NativeRootFolder(std::string_view root, std::string_view projectDir, unsigned codePage = 0);

}  // namespace quenlow
