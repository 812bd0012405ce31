// What a name on disk leads to, learnt without opening any file: the facts a run's plan is made of.
//
// The plan of a run (plan.h) decides, before anything is touched, which listed names lead to one and
// the same file or entry and which backups they share. It asks only what these functions tell,
// each system in its own way (posix/entries.cpp, win32/entries.cpp): nothing here opens a file for
// reading or writing, takes a lock, or opens a device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/file_io.h"

namespace quenlow::files {

struct Entry {
  // An entry bears the name (a dangling link and a folder count; a missing folder on the way does not).
  bool exists = false;
  // The name leads to something, links followed: "file" is then what it leads to.
  bool reaches = false;
  FileId file;
  // The entry itself: for a symbolic link the link's own identity, otherwise "file".
  FileId self;
  bool link = false;     // the entry is a symbolic link
  bool dangling = false; // a link that leads to no entry: opening the name finds nothing
  bool regular = false;  // it leads to a regular file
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

}  // namespace quenlow::files
