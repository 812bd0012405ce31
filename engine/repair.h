// Repair of one RTF source file of a WinHelp project.
//
// RepairFile takes one listed name (an entry of the project's [FILES] section, exactly as listed) and
// the project folder, finds the file, reads it whole, turns every "\*\footnote" (letters of
// "footnote" in any case) into "\footnote" and writes the result under the file's own name, after
// keeping the untouched file beside it as its ".rtk" backup. Every other byte stays as it was.
//
// What it guarantees about the file at P with backup path B:
//   - The first repair makes the backup: B becomes the very file that stood at P (a hard link, or a
//     rename where the file system has no links), with its attributes and times. A file named B that
//     already exists is never replaced, so a backup always holds the file as it was before its first
//     repair. A file whose extension is ".rtk" is its own backup and is repaired in place.
//   - The repaired content is written to a new file in P's folder, given P's permission bits (and
//     owner, when running as root), flushed to disk when it replaces the only copy of P's content,
//     and moved over P in one atomic rename. At every moment P holds its old or its whole repaired
//     content; a failure removes the new file (and a backup made by the same call) and leaves P as
//     it was.
//   - The file is locked (no sharing) while it is read and while it is written; a file that another
//     program holds locked is not repaired.
//
// Failures throw quenlow::Error with the message the user reads, P in place of %s:
//   "Cannot open file %s"   no such file, not a regular file, locked, access refused, or a name
//                           that cannot be opened here (a drive letter);
//   "Stream read error"     fewer bytes could be read than the file's size;
//   "Out of memory while expanding memory stream"  the content cannot be held (2 GiB or more);
//   "Cannot create file %s" the file or its folder cannot be written, or the file is locked;
//   "Stream write error"    the write stopped short (full disk, file-size limit).
// A failure leaves P and B as they were: a backup made by the failed call is removed again.
#pragma once

#include <cstdint>
#include <string>

namespace quenlow {

// The byte strings of the repair.
inline constexpr char kFootnotePattern[] = "\\*\\footnote";
inline constexpr char kFootnoteReplacement[] = "\\footnote";

enum class BackupOutcome {
  Made,      // B did not exist; it now holds the untouched file
  Kept,      // B existed (from an earlier run, or put there by the user) and was left untouched
  InPlace,   // P's extension is ".rtk": the file is its own backup, repaired in place
  NotMade,   // B did not exist and could not be made (e.g. the name is too long); P repaired anyway
};

struct RepairResult {
  std::string path;        // P: the native path that was read and written
  std::string backupPath;  // B (equal to path when InPlace)
  int32_t replaced = 0;    // occurrences repaired
  int32_t lineBrokenMarks = 0;  // "\*" left before a line break and "\footnote" (marks.h), after the repair
  BackupOutcome backup = BackupOutcome::NotMade;
};

// Repairs the listed file "listedName" of the project in "projectDir" (a native folder ending in '/',
// or empty for the current folder). The name is resolved by NativeListedPath (paths.h); when a path
// component does not exist as written, the one entry of its folder whose name equals it ignoring
// ASCII case is used; when no file is found for the name as written, the help compiler's reading of
// it (CompilerReading) is tried before failing. Throws as described above.
RepairResult RepairFile(const std::string& listedName, const std::string& projectDir);

struct InspectResult {
  std::string path;       // P, as RepairFile would resolve it
  int32_t occurrences = 0;  // occurrences RepairFile would repair
  int32_t lineBrokenMarks = 0;  // "\*" that RepairFile would leave before a line break and "\footnote"
};

// Finds and reads the listed file as RepairFile does, counts the occurrences and changes nothing.
// Throws the same read failures as RepairFile.
InspectResult InspectFile(const std::string& listedName, const std::string& projectDir);

}  // namespace quenlow
