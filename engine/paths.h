// Paths as WinHelp projects write them, and the names the repair derives from them.
//
// Pure string functions on byte strings: nothing here touches the file system. The folder
// separators are the backslash and the colon, as in Windows paths, and "/" as well, so that the same
// rules serve the native paths of POSIX systems.
#pragma once

#include <string>
#include <string_view>

namespace quenlow {

// Folder part of "path": everything up to and including its last '\\', ':' or '/'; empty when there
// is none. "C:\Work\Proj.hpj" gives "C:\Work\", "/p/help/proj.hpj" gives "/p/help/".
std::string ExtractFilePath(std::string_view path);

// File-name part of "path": what follows its last '\\', ':' or '/'.
std::string ExtractFileName(std::string_view path);

// The backup path of "path": "path" with its extension replaced by ".rtk", or "path" followed by
// ".rtk" when it has no extension. The extension begins at the last '.' that follows the last
// separator: "a.b.rtf" gives "a.b.rtk", "x/Proj.old/readme" gives "x/Proj.old/readme.rtk",
// "a." gives "a.rtk".
std::string BackupPath(std::string_view path);

// True when the extension of "path" is ".rtk", in any letter case, so that the file is its own backup.
bool IsBackupPath(std::string_view path);

// Resolves a listed name against the project folder "projectDir" by the first rule that applies:
//   1. the name contains "..\" anywhere: projectDir followed by the name without its first three
//      characters ("..\a.rtf" lies in the project folder itself);
//   2. the name contains neither '\\' nor ':': projectDir followed by the name ('/' is no separator
//      here, so "sub/a.rtf" resolves by this rule);
//   3. otherwise the name unchanged ("E:\Other\b.rtf", "sub\c.rtf", ".\c.rtf", "E:c.rtf").
// Nothing is trimmed and no letter case changes. The result is in the project's own (Windows) form.
std::string ResolveListedName(std::string_view listedName, std::string_view projectDir);

// How a help compiler reads a listed name that carries a comment: the name cut at its first ';',
// with blanks and tabs trimmed at both ends. "hlpdemo.rtf  ; main topics" gives "hlpdemo.rtf".
std::string CompilerReading(std::string_view listedName);

// Where a listed name is found on this system.
struct NativeName {
  // False when the name cannot be opened here at all: a drive letter ("E:\x.rtf", "E:c.rtf") or a
  // network share ("\\server\share\x.rtf"). "path" then holds the name as resolved, for the message.
  bool openable = true;
  // The native path: backslashes of the listed name turned into '/', and a result that is still
  // relative taken relative to the project folder, never to the process's current folder.
  std::string path;
};

// The folder of a native POSIX path, such as the project's path from the window's dialog or the
// command line: everything up to and including its last '/', or "" when there is none. ':' and '\\'
// are ordinary characters of POSIX names ("help:v2/p.hpj" gives "help:v2/").
std::string NativeFolder(std::string_view nativePath);

// True when "bytes" are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// "bytes" read as Windows-1252 and written as UTF-8: ASCII stays, 0xDC becomes "\xC3\x9C" (Ü), 0x80
// becomes the euro sign; the five bytes the code page leaves undefined become U+0081, U+008D,
// U+008F, U+0090 and U+009D, as Windows converts them.
std::string Windows1252ToUtf8(std::string_view bytes);

// "utf8" with the capital letters of Windows-1252 (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ) turned into their
// small letters, so that two names that Windows takes as one compare equal. Other bytes stay.
std::string FoldWindowsCase(std::string_view utf8);

// Applies ResolveListedName, then makes the result a native POSIX path. "projectDir" is a native
// folder ending in '/' (or empty for the current folder); its bytes are kept as they are.
NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir);

}  // namespace quenlow
