// Whole-file access for the engine, on the operating system's own file API.
//
// Files are opened with no sharing: an exclusive lock is held while a file is read or written, and a
// file that another program holds locked is refused. Only regular files are opened; a folder, FIFO,
// device or socket is refused at once, never waited on. The implementation for POSIX systems is
// posix/file_io.cpp, the one for Windows win32/file_io.cpp; paths are native. The two text rules that
// depend on the system (letter case of section headers, double-byte characters in names) are here
// too, so that the rest of the engine has no platform code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/repair.h"

namespace quenlow::files {

// Reads the regular file at "path" whole into "content" and returns true. Returns false, with
// "content" unchanged, when there is no entry at "path" (a missing file or folder on the way, or a
// dangling link).
// Throws Error("Cannot open file <path>") when the entry exists but cannot be opened for reading, is
// not a regular file or is locked by another program; Error("Stream read error") when fewer bytes
// can be read than its size; OutOfMemory("Out of memory while expanding memory stream") when the
// content cannot be held (2 GiB or more does not fit the 32-bit positions of the text routines).
bool ReadFile(const std::string& path, std::string& content);

// The path of the existing entry that "path" names when each component that does not exist as
// written is taken as the one entry of its folder whose name equals it ignoring ASCII case. Returns
// nullopt when some component has no such entry or more than one.
std::optional<std::string> FindIgnoringCase(const std::string& path);

// Makes "content" the new content of the regular file at "path". When "backupPath" is not empty and
// no entry of that name exists, the file as it is now is kept under "backupPath" first (a hard link,
// or a rename where links are not supported); an existing entry there is never replaced. The new
// content goes to a temporary file in the same folder, with the file's permission bits (and owner,
// when running as root), flushed to disk unless a new backup holds the old content, and is moved over
// "path" in one atomic rename. Returns what became of the backup.
// Throws Error("Cannot create file <path>") when the file, its folder or the temporary file cannot be
// written, or the file is locked by another program; Error("Stream write error") when the write stops
// short. On failure the files are as they were: the temporary file and a backup made by this call
// are removed, and the content at "path" is unchanged.
BackupOutcome WriteRepaired(const std::string& path, const std::string& backupPath,
                            const std::string& content);

// True when "a" and "b", each over its whole length, are equal ignoring letter case under the user's
// locale: CompareStringA with the user's default locale and NORM_IGNORECASE on Windows, ASCII letters
// elsewhere. Used for the section headers of project files.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when "byte" is the first byte of a double-byte character in the code page "codePage" (0: the
// system's ANSI code page), so that the byte after it is no character of its own. Always false on
// POSIX systems, whose names are never in a double-byte code page.
bool IsLeadByte(unsigned codePage, unsigned char byte);

}  // namespace quenlow::files
