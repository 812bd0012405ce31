// The rewrite of one file, from its reading to its replacement, the same on every system.
//
// A Rewrite opens the file once, for reading and writing, locked against every other program (no
// sharing), and keeps it open: the content is read through it, a file with nothing to repair is only
// given its new time through it, and a new content made from the file's own bytes reads them again
// through it. A file that may be read but not written is opened for reading all the same, so that it
// can be read and counted; only a step that would write it then fails.
//
// The rules of a rewrite (Replace, ReplaceFiltered, Keep, KeepFiltered):
// - When "backupPath" is not empty and no entry of that name exists, the file as it is now is kept
//   under "backupPath" first: a hard link to it, or where links are refused (FAT, some network file
//   systems) a copy with its content, permission bits (attributes) and times, flushed to disk with
//   its folder before anything else changes. An existing entry there is never replaced.
// - First, before anything is made: a file whose name this process may not replace (a sticky
//   folder, and another user's file) is refused, and a backup link that it could not remove again is
//   made as a copy instead.
// - The new content goes to a temporary file in the same folder, made without a name where the
//   system can (else for its owner alone), with exactly the file's access: its permission bits,
//   access control list and other extended attributes (and owner, when running as root; group where
//   the process may give it), or attributes, creation time and security descriptor; a part that it
//   cannot be given (see KeepAccess in file_io.cpp) refuses the file. It is flushed to disk unless a
//   new backup holds the old content, named, and moved over "path" in one atomic rename, after a last
//   check that "path" still names the file that was read, unchanged. At every moment "path" holds
//   its old content or its whole new content.
// - Before anything is made beside the file, CheckRewriteNames(path) is asked, and its Error thrown.
// - Throws Error("Cannot create file <path>") when the file, its folder or the temporary file cannot
//   be written, or the file may not be written; Error("Stream write error") when a write or flush
//   stops short; Error("Stream read error") when the file cannot be read again (for a copy, or
//   through the filter) to its size; Error("File <path> changed while it was being repaired") when
//   its size, modification time or identity differ from its stamp. On failure the files are as they
//   were: the temporary file and a backup made by this rewrite are removed, and the content at "path"
//   is unchanged.
// - The named temporary files are left for RemoveTemporaryFilesOnSignals while they exist.
//
// One Rewrite serves one file; after a rewrite (successful or not) the file is closed.
//
// These rules are stated here once: the repair (repair.h), the file layer (file_io.h) and the
// README's "What Quenlow guarantees about your files" rely on them and point here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/base/port.h"
#include "engine/files/file_io.h"

namespace quenlow::files {

// A second reader of a Rewrite's file, for reading it on another thread while the rewrite goes on:
// it reads the bytes of the file that was opened, also once its name holds the new content, until
// it goes. Made by Rewrite::ReadBeside; used from one thread at a time.
class SideReader {
 public:
  // As Rewrite::ReadSome.
  std::size_t ReadSome(std::uint64_t offset, std::span<char> into);

 private:
  friend class Rewrite;
  std::string path_;
  std::uint64_t size_ = 0;
  seam::File file_;
};

class Rewrite {
 public:
  Rewrite() = default;
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  // Opens the regular file at "path" for its rewrite and returns true; false when there is no entry
  // at "path". Throws as ReadFile does (Error("Cannot open file <path>") and the others) when it
  // cannot be opened even for reading, and OutOfMemory when it is of 2 GiB or more.
  bool Open(const std::string& path);
  // Opens the regular file at "path" for reading only (no rewrite follows), as Open does.
  bool OpenForReading(const std::string& path);
  // Opens the file at "path", read earlier with the stamp "read", for its rewrite: throws
  // Error("Cannot create file <path>") when it cannot be opened so, and Error("File <path> changed
  // while it was being repaired") when it is no longer as "read" says.
  void Resume(const std::string& path, const FileStamp& read);

  const std::string& path() const { return path_; }
  const FileStamp& stamp() const { return info_.stamp; }

  // Reads the whole file into "content", into the buffer it has when that is large enough. Throws
  // Error("Stream read error") when fewer bytes can be read than its size, OutOfMemory when the
  // content cannot be held.
  void ReadWhole(std::string& content);
  // Reads the file from its start in pieces through "filter", passing each piece of the output to
  // "output" (or dropping it).
  void ReadThrough(PieceFilter& filter, const std::function<void(const std::string&)>& output = {});
  // Reads the file's bytes from "offset" into "into", as many as it holds and the file has from
  // there, and returns their count (0 at or past the end). Throws Error("Stream read error") when
  // fewer can be read than the file's size promises.
  std::size_t ReadSome(std::uint64_t offset, std::span<char> into);
  // A SideReader of the open file, or nothing where the system gives no second handle on it.
  std::optional<SideReader> ReadBeside();

  // Makes "content", the pieces that follow one another in it (views into the content that was read
  // and into the replacement, written from where they are), the file's new content.
  WriteResult Replace(const std::string& backupPath, std::span<const std::string_view> content);
  // Makes the file's own bytes, read again from its start through "filter" (restarted first) as the
  // new file is written, its new content: nothing reaches "path" before the new file is whole.
  WriteResult ReplaceFiltered(const std::string& backupPath, PieceFilter& filter);
  // The rewrite of a file whose new content is the very bytes it holds ("content", of its length, or
  // its bytes through "filter"). When the file is its own backup ("backupPath" empty) or its backup
  // already exists as a regular file that is not the file itself, no byte is written: the file is
  // only given the modification time that the rewrite would have given it, now. What another
  // program saves in it meanwhile stays as it saved it; nothing is flushed, no new file is made, and
  // the file keeps its identity, links, owner and attributes. A file that is one with its backup (a
  // link left by a run that was killed) and a file without a backup yet take the rewrite above.
  WriteResult Keep(const std::string& backupPath, std::span<const std::string_view> content);
  WriteResult KeepFiltered(const std::string& backupPath, PieceFilter& filter);

  // Throws the Error("Cannot create file <path>") that each of the rewrites above throws first for
  // a file opened with Open that may be read but not written (its permissions, the read-only
  // attribute, a read-only file system), having closed it; does nothing for one that may be written.
  void RequireWritable();

 private:
  bool OpenAs(const std::string& path, seam::Access access);
  WriteResult Write(const std::string& backupPath, std::span<const std::string_view> content, PieceFilter* filter);
  WriteResult KeepOrWrite(const std::string& backupPath, std::span<const std::string_view> content,
                          PieceFilter* filter);
  bool CopyForBackup(const std::string& backupPath, const std::string& folder, WriteResult& result);
  // Reads the file through "filter", passing "put" each piece's output, the last one (with the
  // filter's rest) marked.
  void Pump(PieceFilter& filter, const std::function<void(std::span<const std::string_view>, bool last)>& put);

  std::string path_;
  seam::File file_;
  seam::FileInfo info_;
  seam::Status writeRefused_;  // why the file is open for reading only, when it is
};

}  // namespace quenlow::files
