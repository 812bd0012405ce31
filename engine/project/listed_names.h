// The names a WinHelp project lists, as its help compiler reads them. Where each is found on this
// system (NativeListedPath, NativeRootFolder) is each system's, in engine/base/port.h. The path text
// these rules are made of (folder and file parts, backup names) is in engine/files/path_text.h.
//
// Pure string functions on byte strings: nothing here touches the file system. The folder
// separators are the backslash and the colon, as in Windows paths, and "/" as well, which both
// systems' file APIs take as one (so that the same rules serve the native paths of POSIX systems).
// The functions that split names take the project's code page ("codePage", 0 for the system's ANSI
// code page), as path_text.h describes.
#pragma once

#include <string>
#include <string_view>

#include "engine/base/port.h"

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

// True when the listed name lies relative to the folder it is looked for in, so that a project's
// ROOT folders serve for it too: a name that contains "..\" (rule 1) or no folder part (rule 2),
// or one with a folder part that neither begins with a separator ('\\' or '/': the root of a drive
// or a share) nor bears a drive letter ("sub\c.rtf", ".\c.rtf"). "E:\x.rtf", "E:c.rtf" and
// "\x.rtf" are not relative.
bool IsRelativeListedName(std::string_view listedName, unsigned codePage = 0);

}  // namespace quenlow
