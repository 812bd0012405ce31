// The port: everything the engine needs of an operating system, and nothing else of it.
//
// Each group below is given by each system, in the posix/ and win32/ folders named with it (listed
// for each system in engine/CMakeLists.txt); those folders hold nothing but that. Every other file
// of the engine is the same on every system and reaches the system only through what is declared
// here. Another system is one more such file per group. What a system's file layer calls of its own
// API goes through one table of calls that a test can replace (files/posix/calls.h,
// files/win32/calls.h), so that the contract suite's fault countdown reaches every call.
//
// No primitive of the file layer throws (OpenRegular aside, as said there) and none formats a
// message: each returns a Status that says what happened in words the portable layer understands,
// with the system's code for the text the user reads. The portable layer over these primitives is
// files/file_io.cpp (every rule of a rewrite: the checks of the stamp, the backup, the flush of the
// only copy, the rollback, the names left for the signal handler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow {

// What became of a backup: files/file_io.h (ProbeBackup below answers in its terms).
enum class BackupOutcome;

// ---------------------------------------------------------------------------------------------------
// Threads (base/posix/thread_end.cpp, base/win32/thread_end.cpp): what PerThread (base/per_thread.h)
// keeps for a thread is destroyed when the thread ends.

namespace detail {
// Makes the ending of this thread call destroy(object).
void DestroyAtThreadEnd(void* object, void (*destroy)(void*));
}  // namespace detail

// ---------------------------------------------------------------------------------------------------
// Memory (base/posix/memory.cpp, base/win32/memory.cpp).

// Asks for large pages for the bytes [data, data + size) of a fresh block, before they are first
// written: one page fault then maps 2 MiB instead of 4 KiB (on a 500 MiB file this took the median
// first repair from 1.27 s to 0.83 s). Blocks under 8 MiB are left alone: they are the buffers of
// ordinary help files, kept from file to file, where the advice would only split the allocator's
// mappings. Does nothing where the system has no such advice.
void AdviseLargePages(const char* data, std::size_t size);

// A region of "bytes" of address space, readable and writable, whose pages the system maps (and
// commits) only as they are first written, or nullptr where the system has no such regions or
// refuses this one; given back with ReleaseRegion. For lists that grow in place up to a bound.
void* ReserveRegion(std::size_t bytes);
void ReleaseRegion(void* region, std::size_t bytes);

// ---------------------------------------------------------------------------------------------------
// The system's text rules (files/posix/text_rules.cpp, files/win32/text_rules.cpp).

// The folder of a native path, such as the project's path from the window's dialog or the command
// line. On POSIX systems everything up to and including its last '/', or "" when there is none; ':'
// and '\\' are ordinary characters of POSIX names ("help:v2/p.hpj" gives "help:v2/"). On Windows
// its folder part, ExtractFilePath (files/path_text.h), of UTF-8 (files/win32/wide.h) or, for a path
// that is no UTF-8, of the code page "codePage".
std::string NativeFolder(std::string_view nativePath, unsigned codePage = 0);

namespace files {

// True when "a" and "b", each over its whole length, are equal ignoring letter case under the user's
// locale: CompareStringA with the user's default locale and NORM_IGNORECASE on Windows, ASCII letters
// elsewhere. Used for the section headers of project files.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when "byte" is the first byte of a double-byte character in the code page "codePage" (0: the
// system's ANSI code page), so that the byte after it is no character of its own. Always false on
// POSIX systems, whose names are never in a double-byte code page.
bool IsLeadByte(unsigned codePage, unsigned char byte);

// False when no byte is a lead byte in the code page "codePage" (every code page of POSIX names), so
// that names can be searched without looking at each byte.
bool HasLeadBytes(unsigned codePage);

// ---------------------------------------------------------------------------------------------------
// Entries: what a name on disk leads to, learnt without opening any file (files/posix/entries.cpp,
// files/win32/entries.cpp; FindIgnoringCase and ProbeBackup in files/posix/file_io.cpp,
// files/win32/file_io.cpp).
//
// The plan of a run (project/plan.h) decides, before anything is touched, which listed names lead
// to one and the same file or entry and which backups they share. It asks only what these functions
// tell: none of them opens a file for reading or writing, takes a lock, or opens a device.

// Which file an entry is: the device and the file's number on it (inode; on Windows the volume
// serial number and the file index).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// A file as it was read: which file it was, its size and its modification time (nanoseconds since
// the epoch, or the system's own units). A rewrite replaces nothing unless the file is still so.
struct FileStamp {
  FileId id;
  std::int64_t size = -1;
  std::int64_t modified = 0;
  bool operator==(const FileStamp&) const = default;
};

struct Entry {
  // An entry bears the name (a dangling link and a folder count; a missing folder on the way does not).
  bool exists = false;
  // The name leads to something, links followed: "file" is then what it leads to.
  bool reaches = false;
  FileId file;
  // The entry itself: for a symbolic link the link's own identity, otherwise "file".
  FileId self;
  bool link = false;      // the entry is a symbolic link
  bool dangling = false;  // a link that leads to no entry: opening the name finds nothing
  bool regular = false;   // it leads to a regular file
  // The file has more names than this one (hard links), so that its identity alone does not tell
  // which entry a name is.
  bool otherNames = false;
  // For a regular file: its size in bytes, as the run's default number of jobs weighs it.
  std::uint64_t size = 0;
  // For a link that leads somewhere: the path of the entry it ends at, every link followed.
  std::string target;
  // The name cannot be looked at because a folder on its way refuses it: it may not be searched,
  // or its links go round in a loop. Whether an entry bears the name is then unknown.
  bool folderRefused = false;
};

// Looks at the entry that the native path "path" names. Never throws; an entry that cannot be
// looked at (no access to its folder) is reported as existing and leading nowhere, so that the open
// that follows gives the reason.
Entry LookAt(const std::string& path);

// True where names on disk are UTF-8, so that a listed name in the Windows ANSI code page may name
// a file under its UTF-8 form; false on Windows, where the listed bytes are the names the system's
// ANSI code page means.
bool NamesAreUtf8();

// True when "a" and "b" name one entry of a folder: equal bytes, or on Windows names that the file
// system takes as one whatever their letter case.
bool SameEntryName(const std::string& a, const std::string& b);

// The identity of the folder at "folder" (a native folder with or without its separator; "" for the
// current folder), or nothing when it cannot be looked at.
std::optional<FileId> FolderId(const std::string& folder);

// The name that the entry at the native path "path" has in its folder, as the system takes it: on
// Windows without the dots and blanks at its end that the system ignores ("a.rtf." is "a.rtf");
// elsewhere the path's last component.
std::string EntryName(const std::string& path);

// The names of the entries of "folder" (a native folder ending in its separator, "" for the current
// folder), without "." and "..", for finding a name in another letter case; nothing when the system
// finds names in any letter case itself (Windows) or the folder cannot be read.
std::optional<std::vector<std::string>> FolderNames(const std::string& folder);

// The path of the existing entry that "path" names when each component that does not exist as
// written is taken as the one entry of its folder whose name equals it ignoring case: ASCII case,
// or with "windowsLetters" the case of every letter of Windows-1252 (names in UTF-8: "Übersicht"
// and "übersicht" are equal). Returns nullopt when some component has no such entry or more than
// one.
std::optional<std::string> FindIgnoringCase(const std::string& path, bool windowsLetters = false);

// What a rewrite would find at the backup path "backupPath" now, before anything is written:
// Made (no entry), Kept (a regular file, whose id is left in "id"), NameTaken (another kind of
// entry; "cause" names it), NameTooLong, or NotMade ("cause" holds the system's reason).
BackupOutcome ProbeBackup(const std::string& backupPath, std::string& cause, FileId& id);

// ---------------------------------------------------------------------------------------------------
// The primitives of the file layer, under the portable rewrite of files/file_io.cpp
// (files/posix/file_io.cpp, files/win32/file_io.cpp): what a system alone can do, each in a few
// calls of its own API.

namespace seam {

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

// The system's own text for the code of "status", the error of a system call; for kMissing and
// kNoMemory without a code, its text for a missing file and for exhausted memory.
std::string SystemText(const Status& status);

// The text the user reads for "status": the system's own for its codes ("No space left on device"),
// fixed words for the kinds that are no system error ("locked by another program"). kMissing and
// kNoMemory without a code give the system's own text for a missing file and for exhausted memory.
// Not a system's: files/file_io.cpp gives it, the same on every system, over SystemText.
std::string Reason(const Status& status);

// What a rewrite keeps of the file it replaces, as the system gives it when the file is opened.
struct FileInfo {
  FileStamp stamp;
  std::uint32_t attributes = 0;  // POSIX: the permission bits; Windows: the file attributes
  std::uint32_t owner = 0;       // POSIX: the owner and group; not used on Windows
  std::uint32_t group = 0;
  std::int64_t accessed = 0;     // the last access and creation times, in the units of the stamp's
  std::int64_t created = 0;      // (POSIX systems keep no creation time)
  std::uint32_t blockSize = 0;   // POSIX: the file system's block for the file; 0 where unknown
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

// A second handle on the open file "file" in "copy": the same file, read by ReadAt, whatever its
// name holds later, and open until "copy" goes. kOther where the system gives none.
Status Duplicate(File& file, File& copy);

// Writes all of "pieces", one after another, at the file's position (a new file: from its start),
// gathered into as few calls as the system takes.
Status WritePieces(File& file, std::span<const std::string_view> pieces);

// Writes all of "data" at the file's position.
Status WriteAll(File& file, const char* data, std::size_t size);

// Asks the file system to allocate "size" bytes for the new file before they are written, where that
// spares a flush later, without changing its length: the writes make it as long as they reach. A
// refusal changes nothing (the writes then meet what it met). Trim gives back what an allocation left
// beyond "length" once the length is known: a whole allocation ("reserved" kMade) only where it
// reaches into a block ("blockSize" bytes, 0 for unknown) past the one that holds the last byte; a
// failed one wherever it may have left a part.
enum class Reservation { kNone, kMade, kFailed };
Reservation Reserve(File& file, std::uint64_t size);
Status Trim(File& file, std::uint64_t length, Reservation reserved, std::uint64_t size, std::uint32_t blockSize);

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

}  // namespace seam
}  // namespace files

// ---------------------------------------------------------------------------------------------------
// Where a listed name is found on this system (project/posix/native_paths.cpp,
// project/win32/native_paths.cpp), after the rules of project/listed_names.h that every system
// shares.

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

// Applies ResolveListedName (project/listed_names.h), then makes the result a native path.
// "projectDir" is a native folder ending in its separator (or empty for the current folder); its
// bytes are kept as they are.
//
// On Windows a relative result of rule 3 is read as the help tools read it once the project was
// chosen, with the project folder as the current folder: "sub\c.rtf" and ".\c.rtf" follow
// "projectDir"; a name rooted on the current drive ("\c.rtf") goes on the project folder's drive
// (or share); a drive-relative name on the project folder's own drive ("C:c.rtf" in "C:\Proj\")
// follows "projectDir" as well. A drive-relative name on another drive ("E:c.rtf") is left to the
// system, which takes it relative to that drive's current folder.
NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir, unsigned codePage = 0);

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
