// The text of paths as WinHelp projects and both systems write them: folder and file parts, the
// backup names the repair derives from them, letter case as Windows folds it. The rules for the
// names a project lists are in engine/project/listed_names.h.
//
// Pure string functions on byte strings: nothing here touches the file system. The folder
// separators are the backslash and the colon, as in Windows paths, and "/" as well, which both
// systems' file APIs take as one (so that the same rules serve the native paths of POSIX systems).
//
// On Windows listed names are bytes in an ANSI code page, which may be a double-byte one (932, 936,
// 949, 950): there the second byte of a double-byte character is never taken for a separator or a
// dot. Native paths there are UTF-8 (files/win32/wide.h), code page CP_UTF8, which has no lead bytes.
// The functions that split names take that code page ("codePage", 0 for the system's ANSI code
// page, CP_ACP); on POSIX systems names hold no double-byte characters, and the code page changes
// nothing (files::IsLeadByte is false there).
#pragma once

#include <string>
#include <string_view>

#include "encoding/encoding.h"
#include "engine/base/port.h"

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

// The code page in which the functions above split a native path: UTF-8 (65001, Windows' CP_UTF8)
// for one that is valid UTF-8, as Windows paths are inside the engine, else the system's ANSI code
// page (0). In a double-byte ANSI code page the bytes of a UTF-8 character may be lead bytes, and
// the dot or separator after one would be missed. (Nothing changes on POSIX systems.)
inline constexpr unsigned kUtf8CodePage = 65001;
inline unsigned NativePathCodePage(std::string_view path) { return IsValidUtf8(path) ? kUtf8CodePage : 0; }

// NativeFolder, each system's, comes with engine/base/port.h.
// IsValidUtf8 and Windows1252ToUtf8 come with encoding/encoding.h.

// "utf8" with the capital letters of Windows-1252 (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ) turned into their
// small letters, so that two names that Windows takes as one compare equal. Other bytes stay.
std::string FoldWindowsCase(std::string_view utf8);

}  // namespace quenlow
