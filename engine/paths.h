// Paths as WinHelp projects write them, and the names the repair derives from them.
//
// Pure string functions on byte strings: nothing here touches the file system. The folder
// separators are the backslash and the colon, as in Windows paths, and "/" as well, which both
// systems' file APIs take as one (so that the same rules serve the native paths of POSIX systems).
//
// On Windows names are bytes in an ANSI code page, which may be a double-byte one (932, 936, 949,
// 950): there the second byte of a double-byte character is never taken for a separator or a dot.
// The functions that split names take that code page ("codePage", 0 for the system's ANSI code
// page, CP_ACP); on POSIX systems names hold no double-byte characters, and the code page changes
// nothing (files::IsLeadByte is false there).
#pragma once

#include <string>
#include <string_view>

#include "text/encoding.h"

namespace quenlow {

// The offset of the last byte of "path" that is one of "bytes" and no second byte of a double-byte
// character of "codePage"; npos when there is none.
std::size_t FindLastOf(std::string_view path, std::string_view bytes, unsigned codePage = 0);

// Folder part of "path": everything up to and including its last '\\', ':' or '/'; empty when there
// is none. "C:\Work\Proj.hpj" gives "C:\Work\", "/p/help/proj.hpj" gives "/p/help/".
std::string ExtractFilePath(std::string_view path, unsigned codePage = 0);

// File-name part of "path": what follows its last '\\', ':' or '/'.
std::string ExtractFileName(std::string_view path, unsigned codePage = 0);

// The backup path of "path": "path" with its extension replaced by ".rtk", or "path" followed by
// ".rtk" when it has no extension. The extension begins at the last '.' that follows the last
// separator: "a.b.rtf" gives "a.b.rtk", "x/Proj.old/readme" gives "x/Proj.old/readme.rtk",
// "a." gives "a.rtk".
std::string BackupPath(std::string_view path, unsigned codePage = 0);

// True when the extension of "path" is ".rtk", in any letter case, so that the file is its own backup.
bool IsBackupPath(std::string_view path, unsigned codePage = 0);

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
  // into '/'; on Windows the bytes stay as listed.
  std::string path;
};

// The folder of a native path, such as the project's path from the window's dialog or the command
// line. On POSIX systems everything up to and including its last '/', or "" when there is none; ':'
// and '\\' are ordinary characters of POSIX names ("help:v2/p.hpj" gives "help:v2/"). On Windows
// its folder part, ExtractFilePath.
std::string NativeFolder(std::string_view nativePath, unsigned codePage = 0);

// IsValidUtf8 and Windows1252ToUtf8 come with text/encoding.h.

// "utf8" with the capital letters of Windows-1252 (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ) turned into their
// small letters, so that two names that Windows takes as one compare equal. Other bytes stay.
std::string FoldWindowsCase(std::string_view utf8);

// Applies ResolveListedName, then makes the result a native path. "projectDir" is a native folder
// ending in its separator (or empty for the current folder); its bytes are kept as they are.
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
