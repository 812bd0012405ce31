// Repair of one RTF source file of a WinHelp project.
//
// RepairFile takes one listed name (an entry of the project's [FILES] section, exactly as listed) and
// the project folder, finds the file, reads it whole, turns every "\*\footnote" (letters of
// "footnote" in any case) into "\footnote" and writes the result under the file's own name, after
// keeping the untouched file beside it as its ".rtk" backup. Every other byte stays as it was.
//
// What happens to the file at P with backup path B: P is rewritten by the rules of a rewrite, which
// engine/files/rewrite.h states once for every caller (the backup kept first and never replaced,
// the new content moved over P in one atomic rename, P locked while it is read and written and
// checked unchanged before it is replaced, a failure leaving P and B as they were). Beyond them:
//   - A file whose extension is ".rtk" is its own backup and is repaired in place.
//   - A file with nothing to repair whose backup exists (or that is its own backup) is only given
//     the modification time a rewrite would give it (Rewrite::Keep); with RepairOptions skipClean
//     it is left exactly as it is.
//   - A listed file that is the backup of another listed file (a.rtk listed beside a.rtf, before or
//     after it, as the plan settles it) is never written, although its extension makes it its own
//     backup: repairing it in place would lose the original it keeps.
//   - A listed symbolic link that leads to a file listed under its own name (before or after it) is
//     left as it is: it is one more name of that file, which is repaired under its own name, so
//     that a restore of that file gives the link its original too.
//   - The result says truly what became of the backup (BackupOutcome): "Kept" only for a regular
//     file B that was there before this run, or made by an earlier listing of the same entry; when
//     no backup of P's original exists (B's name is too long or taken by a folder, a link or another
//     entry, or B is the backup of a file listed earlier in the same run, as the plan settles it),
//     P is repaired all the same and the outcome says why.
//
// Failures throw quenlow::Error with the message the user reads, P in place of %s, and the
// system's reason, where it gave one, as its cause():
//   "Cannot open file %s"   no such file, not a regular file (refused before it is opened), locked,
//                           access refused, or a name that cannot be opened here (a drive letter);
//   "Stream read error"     fewer bytes could be read than the file's size;
//   "Out of memory while expanding memory stream"  the content cannot be held (2 GiB or more);
//   "Cannot create file %s" the file or its folder cannot be written, the file is locked, or the
//                           temporary file's name beside it would be too long;
//   "Stream write error"    a write or flush stopped short (full disk, file-size limit, I/O error);
//   "File %s changed while it was being repaired"  another program changed or replaced P between
//                           its read and its rewrite.
// A failure leaves P and B as they were: a backup made by the failed call is removed again.
//
// Threads: RepairFile and InspectFile may run on several threads at once, for entries of one plan
// (each thread keeps its own buffers), as long as an entry starts only once the earlier entries it
// must wait for (PlannedFile::after), which touch the same files, have finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/file_io.h"
#include "engine/project/plan.h"
#include "engine/text/topics.h"

namespace quenlow {

// The byte strings of the repair.
inline constexpr char kFootnotePattern[] = "\\*\\footnote";
inline constexpr char kFootnoteReplacement[] = "\\footnote";

struct RepairResult {
  std::string path;        // P: the native path that was read and written
  std::string backupPath;  // B (equal to path when InPlace)
  // The occurrences repaired, the marks left before a line break and the footnotes of every kind of
  // the repaired file (topics.h): none for a file left as it is ("backupOf", "linkTo").
  Counts counts;
  BackupOutcome backup = BackupOutcome::NotMade;
  // Why no backup of the original exists: for SharedName the path of the file whose backup B is,
  // for NameTaken what bears the name ("a folder", "a dangling link"), else the system's reason.
  std::string backupCause;
  // False when the file had nothing to repair and was left exactly as it was (RepairOptions
  // skipClean), or is the backup of another listed file ("backupOf"): no byte, time or backup
  // changed; "backup" then means nothing.
  bool written = true;
  // The path of the listed file whose backup this file is (or becomes in this run): it is left as
  // it is, so that the original it keeps is never lost. Empty otherwise.
  std::string backupOf;
  // The path of the listed file that this symbolic link leads to: the link is left as it is, and
  // that file's own entry is repaired. Empty otherwise.
  std::string linkTo;
  // The pictures the file places by reference (PictureScanner, pictures.h), each once, as written;
  // none for a file left as it is ("backupOf", "linkTo"). Whether they are found is the caller's to
  // ask (PictureFinder), with the project's folders.
  std::vector<std::string> pictures;
};

struct RepairOptions {
  // A file with nothing to repair is left exactly as it is: not rewritten, not touched, no backup
  // made. Without it such a file is handled as the window handles it: rewritten with a backup made
  // the first time, or only given a new modification time when its backup exists.
  bool skipClean = false;
  // A first repair of a file of at least this many bytes (0: of none) makes its counts on a thread
  // of its own, which reads the file a second time as it is written: for a caller that leaves
  // processors idle, as a run of fewer files than processors does.
  std::uint64_t countBesideFrom = 0;
};

// The size from which a caller with idle processors has the counts made beside the repair: the
// thread, and the second read of the file from the page cache, cost a small part of the counts of
// such a file (a file of 500 MiB: the repair 106 to 120 ms with its counts beside it, 126 ms
// counting as it writes).
inline constexpr std::uint64_t kCountBesideBytes = std::uint64_t{16} << 20;

// Repairs the entry "index" of "plan" (plan.h): reads the file the plan found, at the path it
// found, replaces, keeps the backup the plan settled and writes the file. The file is checked at
// this moment (it must still be there, a regular file, unlocked; and unchanged until it is
// replaced), since it can have changed since the plan was made. Throws as described above; an
// entry the plan found no file for throws "Cannot open file %s" with the plan's reason.
RepairResult RepairFile(const RepairPlan& plan, std::size_t index, const RepairOptions& options = {});

struct InspectResult {
  std::string path;         // P, as RepairFile would resolve it
  Counts counts;  // what RepairFile would count: the occurrences it would repair, the marks and footnotes it would leave
  std::string backupPath;   // B
  BackupOutcome backup = BackupOutcome::NotMade;  // what RepairFile would report, as things are now
  std::string backupCause;  // as RepairResult::backupCause
  std::string backupOf;     // as RepairResult::backupOf: then nothing else is counted
  std::string linkTo;       // as RepairResult::linkTo: then nothing else is counted
  std::vector<std::string> pictures;  // as RepairResult::pictures
};

// Reads the file that the entry "index" of "plan" will read at its turn, as it will read it (through
// the repairs that earlier entries of the plan make of it), counts the occurrences its repair
// would repair, the marks and the topic footnotes it would leave, predicts the backup outcome
// RepairFile would report, and changes nothing. Throws the failures RepairFile would throw before
// writing, a file that may not be written included.
// With the options of the repair it predicts ("skipClean": a clean file is not written, so that a
// file that may not be written fails only when it has something to repair).
InspectResult InspectFile(const RepairPlan& plan, std::size_t index, const RepairOptions& options = {});

}  // namespace quenlow
