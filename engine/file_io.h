// Whole-file access for the engine, on the operating system's own file API.
//
// Files are opened with no sharing: exclusive locks are held while a file is read or written, and a
// file that another program holds locked is refused. Only regular files are opened; a folder, FIFO,
// device or socket is refused at once, before it is opened (opening a device can act: allocate a
// terminal, rewind a tape), and never waited on. The implementation for POSIX systems is
// posix/file_io.cpp, which makes its system calls through the table of posix/calls.h; the one for
// Windows is win32/file_io.cpp, with its table in win32/calls.h. Paths are native. The two text
// rules that depend on the system (the letter case of section headers, double-byte characters in
// names) are here too, so that the rest of the engine has no platform code.
//
// Failures throw quenlow::Error with one of the fixed messages of error.h; its cause() says why,
// where the system gave a reason (the system's own text for the error, "locked by another program",
// "files of 2 GiB or more are not supported").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/stream_replace.h"

namespace quenlow {

// What became of the backup B of a file P that was repaired.
enum class BackupOutcome {
  Made,         // B did not exist; it now holds the untouched file
  Kept,         // B is a regular file that was there before this run; it was left untouched
  InPlace,      // P's extension is ".rtk": the file is its own backup, repaired in place
  SharedName,   // B is the backup of another file listed earlier in this run (same name, other
                // extension: "ch1.rtf" and "ch1.txt"); no backup of this file's original exists
  NameTaken,    // an entry that is no regular file (a folder, a link, a FIFO ...) bears B's name;
                // it was left alone, and no backup of the original exists
  NameTooLong,  // B's name is too long for the file system; no backup of the original exists
  NotMade,      // B could not be made for another reason (the cause says which); no backup exists
};

// True when a backup of the file's original exists after a repair with this outcome.
constexpr bool HasBackup(BackupOutcome outcome) {
  return outcome == BackupOutcome::Made || outcome == BackupOutcome::Kept || outcome == BackupOutcome::InPlace;
}

namespace files {

// Which file an entry is: the device and the file's number on it (inode; on Windows the volume
// serial number and the file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// A file as it was read: which file it was, its size and its modification time (nanoseconds since
// the epoch, or the system's own units). WriteRepaired replaces nothing unless the file is still so.
struct FileStamp {
  FileId id;
  std::int64_t size = -1;
  std::int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};

// Reads the regular file at "path" whole into "content" and returns true; "stamp", when given,
// receives the file's stamp. A file larger than "wholeLimit" bytes is opened and checked the same
// way but not read: "content" is then left empty and the stamp gives the size, for a caller that
// reads it in pieces (ReadThrough, WriteRepaired with a stream). Returns false, with "content"
// unchanged, when there is no entry at "path" (a missing file or folder on the way, or a dangling
// link).
// Throws Error("Cannot open file <path>") when the entry exists but cannot be opened for reading, is
// not a regular file (refused before it is opened) or is locked by another program (flock, or an
// fcntl/lockf record lock); Error("File <path> changed while it was being repaired") when another
// regular file takes the entry's place between the look at it and its opening;
// Error("Stream read error") when fewer bytes can be read than its size;
// OutOfMemory("Out of memory while expanding memory stream") when the content cannot be held (2 GiB
// or more does not fit the 32-bit positions of the text routines).
bool ReadFile(const std::string& path, std::string& content, FileStamp* stamp = nullptr,
              std::size_t wholeLimit = std::numeric_limits<std::size_t>::max());

// Reads the file at "path", which ReadFile found with the stamp "read", from its start in pieces
// through "stream", passing each piece of the output to "output" (or dropping it):
// stream.replaced() then counts the occurrences. Throws
// Error("Cannot open file <path>") when it cannot be opened or locked again, Error("File <path>
// changed while it was being repaired") when it is no longer as "read" says, and Error("Stream
// read error") when fewer bytes can be read than its size.
void ReadThrough(const std::string& path, const FileStamp& read, StreamReplacer& stream,
                 const std::function<void(const std::string&)>& output = {});

// The path of the existing entry that "path" names when each component that does not exist as
// written is taken as the one entry of its folder whose name equals it ignoring case: ASCII case,
// or with "windowsLetters" the case of every letter of Windows-1252 (names in UTF-8: "Übersicht"
// and "übersicht" are equal). Returns nullopt when some component has no such entry or more than
// one.
std::optional<std::string> FindIgnoringCase(const std::string& path, bool windowsLetters = false);

// What WriteRepaired would find at the backup path "backupPath" now, before anything is written:
// Made (no entry), Kept (a regular file, whose id is left in "id"), NameTaken (another kind of
// entry; "cause" names it), NameTooLong, or NotMade ("cause" holds the system's reason).
BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id);

struct WriteResult {
  BackupOutcome backup = BackupOutcome::InPlace;
  std::string cause;  // why no backup was made, for NameTaken, NameTooLong and NotMade
  FileId backupId;    // the backup's file, for Made and Kept
};

// Makes "content" the new content of the regular file at "path", which ReadFile read with the stamp
// "read". When "backupPath" is not empty and no entry of that name exists, the file as it is now is
// kept under "backupPath" first: a hard link to it, or where links are refused (FAT, some network
// file systems) a copy with its content, permission bits and times, flushed to disk with its folder
// before anything else changes. An existing entry there is never replaced. The new content goes to
// a temporary file in the same folder, with the file's permission bits (and owner, when running as
// root), flushed to disk unless a new backup holds the old content, and is moved over "path" in one
// atomic rename, after a last check that "path" still names the file that was read, unchanged.
// Throws Error("Cannot create file <path>") when the file, its folder or the temporary file cannot
// be written, or the file is locked by another program; Error("Stream write error") when a write or
// flush stops short; Error("Stream read error") when the copy for the backup cannot read the file;
// Error("File <path> changed while it was being repaired") when its size, modification time or
// identity differ from "read". On failure the files are as they were: the temporary file and a
// backup made by this call are removed, and the content at "path" is unchanged.
//
// With "stream", "content" is not used: the new content is the file's own, read again from its start
// in pieces through "stream" (restarted first) as the new file is written, so that a file of any size
// needs no more memory than the stream's buffers; nothing reaches "path" before the new file is whole.
// Error("Stream read error") when fewer bytes can be read than the size "read" gives.
//
// With "unchanged", the caller says that the new content is the very bytes that were read (there was
// nothing to replace; a stream is then not used). When the file is its own backup ("backupPath"
// empty) or its backup already exists as a regular file that is not the file itself, no byte is then
// written: after the same checks (the file opened and locked for writing, still as "read" says), it
// is only given the modification time that the rewrite would have given it, now. What another
// program saves in it meanwhile stays as it saved it; nothing is flushed, no new file is made, and
// the file keeps its identity, links, owner and attributes. A file that is one with its backup (a
// link left by a run that was killed) and a file without a backup yet take the rewrite above.
//
// Before anything is made beside the file, CheckRewriteNames(path) is asked, and its Error thrown.
inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath, const std::string& content,
                                 const FileStamp& read, StreamReplacer* stream = nullptr, bool unchanged = false);

// WriteRepaired with the new content given as the pieces that follow one another in it (views into
// the content that was read and into the replacement), so that it is written from where those bytes
// are without being put together first: the same files, checks, errors and rollback.
inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath,
                                 std::span<const std::string_view> pieces, const FileStamp& read);

// Throws the Error a rewrite of the file at "path" would throw because of the names it must make
// beside it (the temporary file's name too long for the system), before anything is written; does
// nothing when those names fit. Error("Cannot create file <path>"), its cause naming the temporary
// file. A file that WriteRepaired only touches (see "unchanged") needs no such name.
void CheckRewriteNames(const std::string& path);

namespace detail {
// Both forms of WriteRepaired, the new content in pieces (one for the first form); each system's own.
WriteResult Rewrite(const std::string& path, const std::string& backupPath,
                    std::span<const std::string_view> content, const FileStamp& read, StreamReplacer* stream,
                    bool unchanged);
}  // namespace detail

inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath, const std::string& content,
                                 const FileStamp& read, StreamReplacer* stream, bool unchanged) {
  const std::string_view whole(content);
  return detail::Rewrite(path, backupPath, {&whole, 1}, read, stream, unchanged);
}

inline WriteResult WriteRepaired(const std::string& path, const std::string& backupPath,
                                 std::span<const std::string_view> pieces, const FileStamp& read) {
  return detail::Rewrite(path, backupPath, pieces, read, nullptr, /*unchanged=*/false);
}

// Makes SIGINT, SIGTERM and SIGHUP remove the named temporary file of a rewrite that is going on
// (where the system cannot make one without a name) before the process ends with the signal's usual
// status. For a program that repairs files and has no handlers of its own for these signals; call
// once, early.
void RemoveTemporaryFilesOnSignals();

// True when "a" and "b", each over its whole length, are equal ignoring letter case under the user's
// locale: CompareStringA with the user's default locale and NORM_IGNORECASE on Windows, ASCII letters
// elsewhere. Used for the section headers of project files.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when "byte" is the first byte of a double-byte character in the code page "codePage" (0: the
// system's ANSI code page), so that the byte after it is no character of its own. Always false on
// POSIX systems, whose names are never in a double-byte code page.
bool IsLeadByte(unsigned codePage, unsigned char byte);

}  // namespace files
}  // namespace quenlow
