// What quenlow-cli reports, as structured results, and the reporters that write them: the text
// lines (report_text.cpp) and JSON Lines (report_json.cpp). The run (main.cpp) makes one FileReport
// per listed file in list order, one ProjectReport per project and one RunReport for the total,
// and hands each to its reporter; a reporter decides only how they are written. Adding an output
// format is one more implementation of Reporter. A field added to FileReport is counted in Totals
// (Totals::Add) and written by each reporter; a count added to the engine's Counts (topics.h) is
// summed there already.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "engine/files/file_io.h"
#include "engine/restore.h"
#include "engine/text/topics.h"

namespace quenlow::cli {

enum class Mode { Repair, Check, List, Restore, CheckRestore };

// What became of one listed file.
enum class Action {
  Repaired,   // a repair rewrote it (or, clean with its backup there, gave it a new time)
  LeftClean,  // a repair with --skip-clean found nothing to repair and left it as it was
  ToRepair,   // --check: a repair would repair occurrences
  Clean,      // --check: nothing to repair
  Restored,   // --restore put its backup back
  ToRestore,  // --check --restore: a restore would put its backup back
  NoBackup,   // --restore: no backup of its own; left as it is
  BackupLeft, // a repair or --check: the file is the backup of another listed file ("backupOf"), left as it is
  LinkLeft,   // a repair or --check: a symbolic link to another listed file ("linkTo"), left as it is
  Changed,    // --restore: changed since its repair (not what repairing its backup gives); left as it is
  Listed,     // --list
  Failed,     // the file could not be handled; "failure" says why
};

// A failure as reports give it: the engine's fixed message, the system's reason (or empty), and the
// stable name of its kind (ErrorKindName, or "no-files", "usage", "output" for the tool's own).
struct FailureReport {
  std::string message;
  std::string cause;
  std::string kind;
};

// The report of the failure being handled (call inside a catch block).
FailureReport CurrentFailure();
// The failure's text: the message, the cause in parentheses where there is one, and a full stop.
std::string FailureText(const FailureReport& failure);

struct FileReport {
  std::size_t project = 0;  // the project's position on the command line, from 0
  std::size_t entry = 0;    // the file's position in the project's [FILES] section, from 0
  std::string name;         // the listed name, exactly as listed
  std::string includedFrom; // the #include file that lists it (its path), or empty: the project
  std::size_t includedLine = 0;  // its line there, from 1, where includedFrom is set
  std::string path;         // the path it resolved to (the last one tried when none was found)
  Action action = Action::Failed;
  // What the repair counts, or --check: the occurrences repaired or to repair, the marks left before
  // a line break, the footnotes of every kind (by reference mark, "#" the topics) seen and skipped
  // after the repair.
  Counts counts;
  // The backup, for a repair or --check that got to it (not for LeftClean, a restore or a failure).
  bool hasBackup = false;
  BackupOutcome backup = BackupOutcome::NotMade;
  std::string backupPath;  // also set by a restore
  std::string backupCause;
  std::string backupOf;  // for BackupLeft: the listed file whose backup this one is
  std::string linkTo;    // for LinkLeft: the listed file the link leads to
  // A repair or --check: another file of the name in a ROOT folder, which the help compiler may read
  // instead (PlannedFile::otherCopy); a warning.
  std::string otherCopy;
  // A repair or --check: the pictures the file places by reference that are found nowhere
  // (PictureFinder), as written; a warning each.
  std::vector<std::string> missingPictures;
  NoBackup noBackup = NoBackup::None;  // a restore's reason for NoBackup
  std::string noBackupCause;
  // A restore found the file changed since its repair: Changed, or with --force Restored (ToRestore).
  bool changed = false;
  std::optional<FailureReport> failure;
};

// The text of the warning a file's report carries (after "warning: NAME: "), or nothing: where a
// repair leaves no backup of the original, or --check says one would. "checking": --check's wording.
std::optional<std::string> Warning(const FileReport& file, bool checking);
// The text of the warning about another file of the listed name in a ROOT folder (after "warning:
// NAME: "), or nothing.
std::optional<std::string> OtherCopyWarning(const FileReport& file);
// The text of the warning about a picture that a file places by reference and that is found nowhere
// (after "warning: NAME: ").
std::string MissingPictureWarning(const std::string& picture);
// The text of the warning about an entry of the project's [BITMAPS] found nowhere (after "warning:
// PROJECT: ").
std::string MissingBitmapWarning(const std::string& bitmap);
// Why a restore finds no backup of the file's own, as the reports say it.
std::string NoBackupText(const FileReport& file);

// The counts of a project or of the whole run.
struct Totals {
  long long files = 0;
  CountSums counts;  // the files' Counts
  long long missingPictures = 0;  // the files' missing pictures and the projects' missing [BITMAPS] entries
  long long backupsMade = 0;
  long long toRepair = 0;
  long long clean = 0;       // Clean and LeftClean
  long long restored = 0;    // Restored and ToRestore
  long long noBackup = 0;
  long long backupsLeft = 0;  // BackupLeft
  long long linksLeft = 0;    // LinkLeft
  long long changed = 0;     // Changed: left by a restore as changed since its repair
  long long failing = 0;
  long long projectsFailing = 0;  // projects that could not be read (or list nothing)

  void Add(const FileReport& file);
  void Add(const Totals& other);
};

struct ProjectReport {
  std::size_t index = 0;
  std::string path;  // as given on the command line
  Totals totals;
  std::optional<FailureReport> failure;  // the project could not be read, or lists nothing
  // A repair or --check: the entries of [BITMAPS] found nowhere, as the help compiler reads them.
  std::vector<std::string> missingBitmaps;
};

struct RunReport {
  std::size_t projects = 0;
  Totals totals;
  int status = 0;  // the exit status
  bool stopped = false;  // a failure ended a repair or restore before its end
};

struct ReportSettings {
  Mode mode = Mode::Repair;
  bool quiet = false;
  bool skipClean = false;
  bool keepGoing = false;  // a repair goes on past failures, reporting each at its turn
  std::size_t projects = 0;  // how many projects the run names
  bool verbose = false;  // a repair or --check: one more line per file, its footnotes by kind
};

class Reporter {
 public:
  virtual ~Reporter() = default;
  // Each is called in order: for a repair or --check Begin once the project is read, the files of a
  // project in list order, then the project; the run last.
  virtual void Begin(const ProjectReport&) {}
  virtual void File(const FileReport& file) = 0;
  virtual void Project(const ProjectReport& project) = 0;
  virtual void Run(const RunReport& run) = 0;
};

// The text lines: one per file on stdout (with --quiet none), warnings and failures on stderr.
std::unique_ptr<Reporter> MakeTextReporter(Streams& streams, const ReportSettings& settings);
// JSON Lines on stdout, one object per file, project and run; warnings and failures also as the
// text reporter writes them on stderr.
std::unique_ptr<Reporter> MakeJsonReporter(Streams& streams, const ReportSettings& settings);

}  // namespace quenlow::cli
