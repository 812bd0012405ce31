// Whole-file access for the engine, on the operating system's own file API.
//
// Files are opened with no sharing: exclusive locks are held while a file is read or written, and a
// file that another program holds locked is refused. Only regular files are opened; a folder, FIFO,
// device or socket is refused at once, before it is opened (opening a device can act: allocate a
// terminal, rewind a tape), and never waited on. The implementation is file_io.cpp, the same on
// every system, over the primitives that each system gives (engine/base/port.h, which also names
// the identities of files, the entries a name leads to and the system's text rules). The rewrite of
// one file, and what it guarantees, is rewrite.h. Paths are native.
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
#include <vector>

#include "engine/base/port.h"

namespace quenlow {

// What became of the backup B of a file P that was repaired.
enum class BackupOutcome {
  Made,         // B did not exist; it now holds the untouched file
  Kept,         // B is a regular file that was there before this run; it was left untouched
  MadeEarlier,  // B was made in this run by an earlier listing of the same file (listed twice)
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
  return outcome == BackupOutcome::Made || outcome == BackupOutcome::Kept || outcome == BackupOutcome::MadeEarlier ||
         outcome == BackupOutcome::InPlace;
}

namespace files {

// The new content of a file made from the file's own bytes as they are read in pieces, so that a file
// of any size needs no more memory than the filter's buffers: the file layer reads each piece into
// Room() and passes its length to Take, which appends what it makes of it to "out" as views of its
// own buffers, valid until the next call of the filter other than Finish; Finish appends the rest,
// after the last piece's views, which it leaves valid. Restart begins a new text. (The repair's is
// a StreamReplacer, replacer_filter.h.)
class PieceFilter {
 public:
  virtual ~PieceFilter() = default;
  virtual void Restart() = 0;
  virtual std::span<char> Room() = 0;
  virtual void Take(std::size_t size, std::vector<std::string_view>& out) = 0;
  virtual void Finish(std::vector<std::string_view>& out) = 0;
};

// Reads the regular file at "path" whole into "content" and returns true; "stamp", when given,
// receives the file's stamp. Returns false, with "content" unchanged, when there is no entry at
// "path" (a missing file or folder on the way, or a dangling link).
// Throws Error("Cannot open file <path>") when the entry exists but cannot be opened for reading, is
// not a regular file (refused before it is opened) or is locked by another program (flock, or an
// fcntl/lockf record lock); Error("File <path> changed while it was being repaired") when another
// regular file takes the entry's place between the look at it and its opening;
// Error("Stream read error") when fewer bytes can be read than its size;
// OutOfMemory("Out of memory while expanding memory stream") when the content cannot be held (2 GiB
// or more does not fit the 32-bit positions of the text routines).
bool ReadFile(const std::string& path, std::string& content, FileStamp* stamp = nullptr);

// Reads the file at "path", which was read with the stamp "read", from its start in pieces through
// "filter", passing each piece of the output to "output" (or dropping it). Throws
// Error("Cannot open file <path>") when it cannot be opened or locked again, Error("File <path>
// changed while it was being repaired") when it is no longer as "read" says, and Error("Stream
// read error") when fewer bytes can be read than its size.
void ReadThrough(const std::string& path, const FileStamp& read, PieceFilter& filter,
                 const std::function<void(const std::string&)>& output = {});

struct WriteResult {
  BackupOutcome backup = BackupOutcome::InPlace;
  std::string cause;  // why no backup was made, for NameTaken, NameTooLong and NotMade
  FileId backupId;    // the backup's file, for Made and Kept
};

// Throws the Error a rewrite of the file at "path" would throw because of the names it must make
// beside it (the temporary file's name too long for the system), before anything is written; does
// nothing when those names fit. Error("Cannot create file <path>"), its cause naming the temporary
// file. A file that a rewrite only touches (see Rewrite::Keep) needs no such name.
void CheckRewriteNames(const std::string& path);

// Makes SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break, the console closing, the user
// logging off, the system shutting down) remove the named temporary files of every rewrite that is
// going on, in any thread, before the process ends as it would have. The first such event does the
// cleanup; any that follows while it runs (a second Ctrl-C, a signal for each thread) waits for it.
// For a program that repairs files and has no handlers of its own for these events; call once,
// early.
void RemoveTemporaryFilesOnSignals();

}  // namespace files
}  // namespace quenlow
