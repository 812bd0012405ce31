// The primitives of one system's file API, under the portable rewrite of file_io.cpp.
//
// file_io.cpp holds every rule of a rewrite (the checks of the stamp, the backup, the flush of the
// only copy, the rollback, the names left for the signal handler); a system gives only what it alone
// can do, each in a few calls of its own API: posix/file_io.cpp over the table of posix/calls.h,
// win32/file_io.cpp over the table of win32/calls.h. Another system is one more such file.
//
// No primitive throws (OpenRegular aside, as said there) and none formats a message: each returns a
// Status that says what happened in words the portable layer understands, with the system's code for
// the text the user reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/files/file_io.h"

namespace quenlow::files::seam {

// What became of a primitive, in the terms the rewrite decides by.
struct Status {
  enum Kind : unsigned char {
    kOk,
    kMissing,       // no entry of that name, or a folder on the way is missing
    kExists,        // an entry of that name exists (a name that must be new)
    kTooLong,       // the name is too long for the file system
    kLinksRefused,  // the file system makes no hard link of this file (FAT, a network share ...)
    kLocked,        // another program holds the file locked or open without sharing
    kNotRegular,    // no regular file: a folder, device, FIFO, socket or pipe
    kReadOnly,      // the file may not be written (the read-only attribute)
    kChanged,       // another file took the entry's place
    kEnded,         // the file ended before its size
    kBroken,        // a step failed after it had begun, in a way that ends the rewrite
    kNotPermitted,  // the folder's rules would refuse the step (MayRemove)
    kNoMemory,      // the system's memory is exhausted
    kOther,         // any other error of the system ("code" says which)
  };
  Kind kind = kOk;
  long code = 0;  // the system's error code (errno, GetLastError()), where there is one

  bool ok() const { return kind == kOk; }
};

// The text the user reads for "status": the system's own for its codes ("No space left on device"),
// fixed words for the kinds that are no system error ("locked by another program"). kMissing and
// kNoMemory without a code give the system's own text for a missing file and for exhausted memory.
// The same on every system (file_io.cpp), over SystemText.
std::string Reason(const Status& status);

// The system's own text for the code of "status", the error of a system call; for kMissing and
// kNoMemory without a code, its text for a missing file and for exhausted memory.
std::string SystemText(const Status& status);

// What a rewrite keeps of the file it replaces, as the system gives it when the file is opened.
struct FileInfo {
  FileStamp stamp;
  std::uint32_t attributes = 0;  // POSIX: the permission bits; Windows: the file attributes
  std::uint32_t owner = 0;       // POSIX: the owner and group; not used on Windows
  std::uint32_t group = 0;
  std::int64_t accessed = 0;     // the last access and creation times, in the units of the stamp's
  std::int64_t created = 0;      // (POSIX systems keep no creation time)
};

// One open file of the system, closed when the object goes.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kNone;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  bool valid() const { return handle_ != kNone; }
  std::intptr_t handle() const { return handle_; }
  // Closes the file now, when it is open; fails when the system reports an error of the close (a
  // delayed write error, for instance).
  Status Close();

  // A file descriptor of -1 and INVALID_HANDLE_VALUE alike.
  static constexpr std::intptr_t kNone = -1;

 private:
  std::intptr_t handle_ = kNone;
};

// How a file is opened: for reading, or for a rewrite (reading and writing).
enum class Access { kRead, kUpdate };

// Opens the regular file at "path" with no sharing (the locks of the "no sharing" rule taken), and
// leaves its information in "info". An entry that is no regular file is refused (kNotRegular) before
// it is opened, where the system can tell, since opening a device can act; with "expected", an entry
// that is another file than that one is refused (kChanged) before any open. kLocked when another
// program holds the file; kReadOnly (Windows) when it may not be written; kMissing when there is no
// entry.
Status OpenRegular(const std::string& path, Access access, File& file, FileInfo& info,
                   const FileId* expected = nullptr);

// Reads up to "size" bytes at "offset" into "data", leaving the count in "got" (0 at the end).
Status ReadAt(File& file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got);

// Writes all of "pieces", one after another, at the file's position (a new file: from its start),
// gathered into as few calls as the system takes.
Status WritePieces(File& file, std::span<const std::string_view> pieces);

// Writes all of "data" at the file's position.
Status WriteAll(File& file, const char* data, std::size_t size);

// Asks the file system to allocate "size" bytes for the new file before they are written, where that
// spares a flush later; a refusal changes nothing (the writes then meet what it met). Returns true
// when the file now has that size, allocated. Trim gives back what lies beyond "length" once the
// length is known: with "reserved" (Reserve's answer), only what that allocation added beyond it.
bool Reserve(File& file, std::uint64_t size);
Status Trim(File& file, std::uint64_t length, bool reserved, std::uint64_t size);

// Flushes the file's content and information to disk.
Status Flush(File& file);

// The information of the open file (its stamp, for the backup's identity).
Status Identify(File& file, FileInfo& info);

// What CopyAttributes could give the new file of the old one's access, part by part: each part ok, or
// the system's reason why not. Which of them a rewrite can do without is file_io.cpp's rule.
struct AccessCopy {
  Status owner;   // the owner, which only a process that may give files away (root) can give
  Status group;   // the group (POSIX), the primary group (Windows)
  // The group may do what every other user may not (POSIX: the group's permission bits, the mask of
  // an access control list, grant more than the others'): a new file of another group would give
  // that group's members more than they had.
  bool groupGrantsMore = false;
  // The access control list and the other extended attributes (POSIX: every one the process can see,
  // set as the old file has it, and every one the new file has that the old one has not taken away);
  // the security descriptor's access control list (Windows).
  Status extended;
};

// Gives the new file "to", before it has a name or its content, what the file "from" (whose
// information "info" holds) has of its own beyond its content: on POSIX systems its owner and group,
// its extended attributes with its access control list, and its permission bits; on Windows its
// attributes, creation time and security descriptor (owner, group, access control list). What a part
// came to is left in "copy"; a failure that ends the copy (a refused change of permission bits, an
// error of the system) is the status returned.
Status CopyAttributes(File& from, const FileInfo& info, File& to, AccessCopy& copy);

// Gives the new file "to", once it is written, the last access and modification times of "info" (a
// backup copy).
Status CopyTimes(const FileInfo& info, File& to);

// Gives the open file the modification time that a write would give it, now.
Status Touch(File& file);

// Creates a new file for the rewrite of the file "like" (information "info") in "folder" (a native
// folder with its separator, or "" for the current one), opened for reading and writing, with no name
// where the system can (a run that is killed while it writes leaves nothing behind); the file is
// named later with NameUnnamed. Returns kOther where the system or file system makes no such files.
Status CreateUnnamed(const std::string& folder, const FileInfo& info, File& file);

// Creates a new file named "name", opened for reading and writing; kExists when the name is taken.
// The file may be removed by name while it is open (the cleanup at the end of a run).
Status CreateNamed(const std::string& name, const FileInfo& info, File& file);

// Gives the file that CreateUnnamed made the name "name"; kExists when the name is taken.
Status NameUnnamed(File& file, const std::string& name);

// Makes "backupPath" a second name of the file open as "file", the file at "path" with the stamp
// "read": the very file that was opened. kLinksRefused where the file system makes no links;
// kExists, kTooLong, or kChanged when the name that was made proves to be another file's.
Status Link(File& file, const std::string& path, const std::string& backupPath, const FileStamp& read);

// Says, before anything is made, whether this process may later rename another entry over the
// existing entry "path" (returned) and remove the entry "backupPath" that is not made yet and will
// be owned by "owner" (a backup link to the file: in "backup"; ok where "backupPath" is empty), as far
// as the folders' rules tell: kNotPermitted with the system's code for "Operation not permitted"
// where a sticky folder (mode 1777, as /tmp) keeps that to the owner of the entry (a symbolic link's
// own owner, not its target's), the owner of the folder and a process with the privilege to act as
// any owner (CAP_FOWNER). A folder that holds both names is looked at once. Windows has no such rule
// of its folders' (the right to delete is the file's and the folder's access control lists').
Status MayRemove(const std::string& path, const std::string& backupPath, std::uint32_t owner, Status& backup);

// Renames "from" to "to" unless an entry named "to" exists (kExists), durably where the system can
// say so.
Status RenameNoReplace(const std::string& from, const std::string& to);

// Flushes the entries of "folder" to disk, so that a rename in it is durable, where the system keeps
// them apart from the rename itself (kBroken when the folder cannot be opened for it).
Status FlushFolder(const std::string& folder);

// The last step before the file's name is replaced: checks that "path" still names the file open as
// "target", unchanged since "read" (kChanged), and lets go of it where the system renames nothing
// over an open file.
Status ReleaseForReplace(File& target, const std::string& path, const FileStamp& read);

// Moves "from" over "to" in one rename that the file system makes whole or not at all.
Status Replace(const std::string& from, const std::string& to);

// Says whether replacing the file at "path" by the file at "backupPath" with one rename (a restore)
// would be refused because of what the system can tell beforehand: a folder of either that may not
// be written (POSIX: written and searched by this process; a read-only file system says so as
// well), a file with the read-only attribute (Windows). What else refuses it (a sticky folder, an
// access control list) is left to the rename. Changes nothing.
Status MayRestore(const std::string& path, const std::string& backupPath);

// Replaces the entry "path" by the regular file at "backupPath" with one rename that the file system
// makes whole or not at all, or, where both names are one file already (a link left by a run that
// was killed), removes the name "backupPath". kLocked where another program has the file at "path"
// open and the system renames nothing over an open file (Windows). Does not flush the folder.
Status RestoreBackup(const std::string& path, const std::string& backupPath);

// Removes the entry "name"; RemoveNow does so with the system's own call, safe in a signal or
// console handler.
Status Remove(const std::string& name);
void RemoveNow(const char* name);

// True when the system takes "name" (a path beside the file) for a new file.
bool NameFits(const std::string& name);

// A number of this process, for names that do not repeat from process to process.
std::uint64_t ProcessNumber();

// While an object of this type lives, the ending events of the process (the signals of
// RemoveTemporaryFilesOnSignals) wait in this thread, so that the thread never ends between making a
// named file and leaving its name for the cleanup.
class EndingsHeld {
 public:
  EndingsHeld();
  EndingsHeld(const EndingsHeld&) = delete;
  EndingsHeld& operator=(const EndingsHeld&) = delete;
  ~EndingsHeld();

 private:
  alignas(std::max_align_t) unsigned char saved_[256];
};

// Makes the system's ending events (SIGINT, SIGTERM and SIGHUP; Ctrl-C, Ctrl-Break and the console
// closing) call "cleanup" once, in the first of them, before the process ends as it would have: a
// later event waits for the first cleanup to end. "cleanup" may call only what a signal handler may.
void InstallEndingHandler(void (*cleanup)());

// Waits until the process ends: for a thread that must make nothing more once a cleanup has begun.
[[noreturn]] void WaitForTheEnd();

}  // namespace quenlow::files::seam
