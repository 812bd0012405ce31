// quenlow-cli: repairs the RTF source files of WinHelp projects from a terminal or a build script.
//
// For each project it makes the same engine calls as the window's Go!: read the project's [FILES]
// section, then repair the listed files, reporting them in list order and stopping at the first
// failure. With --jobs 1 it repairs them one after another, in the window's order; by default it
// repairs as many at once as there are processors (cli/jobs.h), with the same result. --check reads
// the files in the same way, and goes on past failures. Everything it
// writes goes through the streams of cli/terminal.h: on a terminal, bytes that come from a project
// are shown with their control characters escaped; into a pipe or a file they are written exactly.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "cli/jobs.h"
#include "cli/system.h"
#include "cli/terminal.h"
#include "engine/HpjFiles.h"
#include "engine/error.h"
#include "engine/file_io.h"
#include "engine/paths.h"
#include "engine/repair.h"

namespace {

namespace cli = quenlow::cli;

constexpr std::string_view kProgram = "quenlow-cli";

constexpr std::string_view kUsage =
    "Usage: quenlow-cli [--quiet] [--jobs N] PROJECT.hpj...\n"
    "       quenlow-cli --check [--quiet] [--jobs N] PROJECT.hpj...\n"
    "       quenlow-cli --list PROJECT.hpj...\n";

constexpr std::string_view kHelp =
    "\n"
    "Repairs the RTF source files of WinHelp projects for the HTML Help converter: in every file\n"
    "that a project's [FILES] section lists, each \"\\*\\footnote\" (in any letter case) becomes\n"
    "\"\\footnote\". The first repair of a file keeps the untouched file beside it with the extension\n"
    ".rtk; later runs never replace that backup. Projects are repaired in the order given and their\n"
    "files in list order; the run stops at the first file that cannot be repaired. Listed names are\n"
    "found in the folder of the project file.\n"
    "\n"
    "Up to N files are repaired at once (--jobs; by default one per processor), with the result of\n"
    "repairing them one after another in list order: listed names that lead to the same file on\n"
    "disk, or to the same backup, are never repaired at the same time, but in list order. Each\n"
    "file's line is printed when its turn in the list comes. When a file fails, no file after it is\n"
    "started, the files already started finish, the lines name every file that was repaired, and\n"
    "the failure reported is that of the first failed file in list order. --jobs 1 repairs one file\n"
    "at a time, in list order, and stops at once at the first failure. --check reads up to N files\n"
    "at once too and reports them in list order, with the same lines and exit status as one at a\n"
    "time.\n"
    "\n"
    "A \"\\*\" followed by line breaks and then \"\\footnote\" marks the footnote for the converter too\n"
    "(RTF readers ignore line breaks) but is left as it is; a repair and --check count these per file.\n"
    "\n"
    "Options:\n"
    "  --check      change nothing; report every listed file: to repair (with the count), clean,\n"
    "               or failing (missing, locked, ...), and go on past failures\n"
    "  --list       print the entries of the [FILES] sections, one per line, exactly as listed\n"
    "  -j N, -jN, --jobs N, --jobs=N\n"
    "               repair up to N files at once, 1 to 256 (default: the number of processors)\n"
    "  -q, --quiet  print nothing but failures and warnings\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done (with --check: nothing to repair), 1 with --check: files to repair and\n"
    "none failing, 2 a failure (also a failed or closed output) or a usage error.\n";

enum class Mode { Repair, Check, List };

struct Options {
  Mode mode = Mode::Repair;
  bool quiet = false;
  unsigned jobs = 0;  // 0: one per processor
  std::vector<std::string> projects;
};

// A command line the tool cannot take; the message, without its full stop, is reported before the usage.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A failure that ends the run, with the text of its report line (after "quenlow-cli: ").
class Failure : public std::exception {
 public:
  explicit Failure(std::string line) : line_(std::move(line)) {}
  const char* what() const noexcept override { return line_.c_str(); }

 private:
  std::string line_;
};

// Standard output could not be written. "closed": its reader has gone (a closed pipe).
class OutputFailure : public std::exception {
 public:
  OutputFailure(bool closed, std::string reason) : closed_(closed), reason_(std::move(reason)) {}
  bool closed() const { return closed_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return "Cannot write to standard output"; }

 private:
  bool closed_;
  std::string reason_;
};

// One standard stream: lines collect in a buffer and go out on Flush. On a terminal each line is
// escaped first (TerminalSafe); elsewhere its bytes are kept exactly.
class Output {
 public:
  explicit Output(cli::Stream stream) : stream_(stream), terminal_(cli::IsTerminal(stream)) {}

  bool terminal() const { return terminal_; }

  void Line(std::string_view text) {
    if (terminal_) {
      buffer_ += cli::TerminalSafe(text);
    } else {
      buffer_.append(text);
    }
    buffer_ += '\n';
    if (buffer_.size() >= kFlushBytes) Flush();
  }

  // The tool's own terminal control sequences (the progress bar), written as they are.
  void Control(std::string_view sequence) { buffer_.append(sequence); }

  // Writes what has collected. Throws OutputFailure when it cannot be written.
  void Flush() {
    if (buffer_.empty()) return;
    const cli::WriteResult result = cli::WriteAll(stream_, buffer_);
    buffer_.clear();
    if (result.status != cli::WriteResult::Status::Written) {
      throw OutputFailure(result.status == cli::WriteResult::Status::Closed, result.reason);
    }
  }

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;
  cli::Stream stream_;
  bool terminal_;
  std::string buffer_;
};

struct Streams {
  Output out{cli::Stream::Out};
  Output err{cli::Stream::Err};

  // A line on stderr, after what stdout holds so far, so that the two keep their order. A failure
  // to write stderr is not reported: there is nowhere left to report it.
  void Report(std::string_view text) {
    out.Flush();
    err.Line(std::string(kProgram) + ": " + std::string(text));
    try {
      err.Flush();
    } catch (const OutputFailure&) {
    }
  }
};

std::string Plural(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The report of the failure being handled (call inside a catch block): the engine's fixed message,
// followed by the system's reason in parentheses where it gave one, and a full stop.
std::string DescribeCurrentFailure() {
  try {
    throw;
  } catch (const quenlow::Error& e) {
    if (e.cause().empty()) return quenlow::WithFullStop(e.what());
    return std::string(e.what()) + " (" + e.cause() + ").";
  } catch (const std::bad_alloc&) {
    return quenlow::WithFullStop(quenlow::kOutOfMemory);
  } catch (const std::exception& e) {
    return quenlow::WithFullStop(e.what());
  }
}

// The number of --jobs: a whole number from 1 to 256 (the file layer knows of 256 rewrites at once).
// "option" is the option as the user wrote it (-j or --jobs), for the message.
unsigned ParseJobs(std::string_view option, std::string_view value) {
  unsigned jobs = 0;
  bool valid = !value.empty() && value.size() <= 3;
  for (const char c : value) {
    if (c < '0' || c > '9') valid = false;
    if (valid) jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  if (!valid || jobs < 1 || jobs > 256) {
    throw UsageError(std::string(option) + " needs a number from 1 to 256, not '" + std::string(value) + "'");
  }
  return jobs;
}

Options ParseArguments(int argc, char** argv, Streams& streams) {
  Options options;
  bool haveMode = false;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!endOfOptions && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        endOfOptions = true;
      } else if (arg == "--help" || arg == "-h") {
        streams.out.Control(kUsage);
        streams.out.Control(kHelp);
        streams.out.Flush();
        std::exit(0);
      } else if (arg == "--version") {
        streams.out.Control(std::string(kProgram) + " " + QUENLOW_VERSION + "\n");
        streams.out.Flush();
        std::exit(0);
      } else if (arg == "--jobs" || arg.starts_with("--jobs=") || arg.starts_with("-j")) {
        // The number as the next argument, or in the same one: --jobs=N, -jN (as make and ninja take it).
        const std::string_view option = arg.starts_with("-j") ? "-j" : "--jobs";
        std::string_view value;
        if (arg.size() > option.size()) {
          value = arg.substr(option == "-j" ? 2 : 7);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          throw UsageError(std::string(option) + " needs a number from 1 to 256");
        }
        options.jobs = ParseJobs(option, value);
      } else if (arg == "--quiet" || arg == "-q") {
        options.quiet = true;
      } else if (arg == "--check" || arg == "--list") {
        const Mode mode = arg == "--check" ? Mode::Check : Mode::List;
        if (haveMode && options.mode != mode) throw UsageError("--check and --list exclude each other");
        options.mode = mode;
        haveMode = true;
      } else {
        throw UsageError("unknown option " + std::string(arg));
      }
    } else {
      options.projects.emplace_back(arg);
    }
  }
  if (options.projects.empty()) throw UsageError("no project file given");
  return options;
}

// A one-line progress bar on stderr, drawn only when stderr is a terminal and the run has gone on
// long enough for one to help (half a second), and drawn at most ten times a second. A line printed
// in its place clears it (Clear), which does not count as a draw: a cleared bar is drawn again at the
// first update the rate allows, not at once, so that a run that prints a line for each of thousands
// of small files does not redraw it for each. Only the last state (all files done) is drawn at once.
class ProgressBar {
 public:
  ProgressBar(Output& err, bool enabled, std::size_t total)
      : err_(err), enabled_(enabled && err.terminal()), total_(total), start_(Clock::now()), lastDraw_(start_) {}
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() {
    try {
      Clear();
    } catch (const OutputFailure&) {
    }
  }

  // Clears the bar, so that a line can be printed in its place: blanks over it, which every terminal
  // shows alike (the console of Windows 7 knows no escape sequences).
  void Clear() {
    if (!shown_) return;
    shown_ = false;
    std::string blank(drawn_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    err_.Control(blank);
    err_.Flush();
  }

  void Update(std::size_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) return;
    lastDraw_ = now;
    std::size_t columns = cli::TerminalColumns(cli::Stream::Err);
    if (columns == 0) columns = 80;
    std::string counter = " ";
    counter.append(std::to_string(done)).append("/").append(std::to_string(total_));
    const std::size_t width = columns > counter.size() + 12 ? columns - counter.size() - 3 : 10;
    const std::size_t filled = total_ == 0 ? width : width * done / total_;
    std::string line = "\r[";
    line.append(filled, '#');
    line.append(width - filled, ' ');
    line += "]" + counter;
    drawn_ = line.size() - 1;  // without the "\r"
    err_.Control(line);
    err_.Flush();
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Output& err_;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool shown_ = false;
  std::size_t drawn_ = 0;  // the width of the bar on screen
};

// The project's listed names; a project that cannot be read, or lists nothing where something must
// be listed, is a Failure.
std::vector<std::string> ListedFiles(const std::string& project, bool mustHaveEntries) {
  std::vector<std::string> files;
  try {
    quenlow::THpjFile(project).GetFiles(files);
  } catch (...) {
    throw Failure(DescribeCurrentFailure());
  }
  if (files.empty() && mustHaveEntries) {
    throw Failure("The project " + project + " lists no files in its [FILES] section.");
  }
  return files;
}

// The line that reports "\*" marks left before a line break and "\footnote" in one file.
std::string LineBrokenMarksLine(const std::string& name, int32_t marks) {
  return name + ": " + std::to_string(marks) + " \"\\*\"" + " before a line break and \"\\footnote\" left as " +
         (marks == 1 ? "it is" : "they are") + " (the converter skips such footnotes too)";
}

// Why no backup of a file's original exists after a repair ("repaired") or would exist after one
// (--check), for an outcome without one.
std::string NoBackupReason(quenlow::BackupOutcome outcome, const std::string& backupPath, const std::string& cause,
                           bool repaired) {
  switch (outcome) {
    case quenlow::BackupOutcome::SharedName: return backupPath + " is the backup of " + cause + ", listed before it";
    case quenlow::BackupOutcome::NameTaken:
      return backupPath + " is " + (cause.empty() ? "no regular file" : cause) +
             (repaired ? " and was left alone" : "");
    default: return backupPath + " could not be made" + (cause.empty() ? "" : " (" + cause + ")");
  }
}

// The end of a summary line: the marks left before a line break, where there are any, and a full stop.
std::string SummaryEnd(long long lineBrokenMarks) {
  if (lineBrokenMarks == 0) return ".";
  return "; " + std::to_string(lineBrokenMarks) + " \"\\*\" before a line break and \"\\footnote\" left as " +
         (lineBrokenMarks == 1 ? "it is." : "they are.");
}

struct RepairTotals {
  long long files = 0;
  long long replaced = 0;
  long long backups = 0;
  long long lineBrokenMarks = 0;
};

std::string RepairSummary(const RepairTotals& totals) {
  return Plural(totals.files, "file", "files") + ", " + Plural(totals.replaced, "occurrence", "occurrences") +
         " repaired, " + Plural(totals.backups, "backup", "backups") + " made" + SummaryEnd(totals.lineBrokenMarks);
}

RepairTotals RepairProject(const std::string& project, const Options& options, Streams& streams,
                           quenlow::RepairPlan& plan) {
  const std::vector<std::string> files = ListedFiles(project, true);
  const std::size_t begin = plan.Add(files, cli::ProjectFolder(project), cli::AtOnce(cli::AvailableProcessors()));
  const unsigned jobs = options.jobs == 0 ? cli::AvailableProcessors() : options.jobs;
  ProgressBar bar(streams.err, !options.quiet, files.size());
  RepairTotals totals;
  totals.files = static_cast<long long>(files.size());
  std::size_t reported = 0;
  auto report = [&](std::size_t i, const quenlow::RepairResult& result) {
    const std::string& name = files[i];
    totals.replaced += result.replaced;
    totals.lineBrokenMarks += result.lineBrokenMarks;
    if (result.backup == quenlow::BackupOutcome::Made) ++totals.backups;
    if (!quenlow::HasBackup(result.backup)) {
      bar.Clear();
      streams.Report("warning: " + name + ": no backup of the original exists: " +
                     NoBackupReason(result.backup, result.backupPath, result.backupCause, true) + ".");
    }
    if (!options.quiet) {
      std::string line = name + ": " + Plural(result.replaced, "occurrence", "occurrences") + " repaired, ";
      switch (result.backup) {
        case quenlow::BackupOutcome::Made: line += "backup made"; break;
        case quenlow::BackupOutcome::Kept: line += "backup kept from an earlier run"; break;
        case quenlow::BackupOutcome::InPlace: line += "repaired in place (a .rtk file is its own backup)"; break;
        default: line += "no backup of the original (see the warning)"; break;
      }
      bar.Clear();
      streams.out.Line(line);
      if (result.lineBrokenMarks > 0) streams.out.Line(LineBrokenMarksLine(name, result.lineBrokenMarks));
      streams.out.Flush();
    }
    bar.Update(++reported);
  };
  cli::RepairInOrder(plan, begin, plan.size(), jobs, report,
                     [&](std::size_t i) { throw Failure(files[i] + ": " + DescribeCurrentFailure()); });
  bar.Clear();
  return totals;
}

int Repair(const Options& options, Streams& streams) {
  RepairTotals all;
  quenlow::RepairPlan plan;  // one for the whole call: projects may share files and folders
  for (const std::string& project : options.projects) {
    const RepairTotals totals = RepairProject(project, options, streams, plan);
    all.files += totals.files;
    all.replaced += totals.replaced;
    all.backups += totals.backups;
    all.lineBrokenMarks += totals.lineBrokenMarks;
    if (!options.quiet && options.projects.size() > 1) streams.out.Line(project + ": " + RepairSummary(totals));
  }
  if (!options.quiet) {
    std::string summary = "All done! ";
    if (options.projects.size() > 1)
      summary += Plural(static_cast<long long>(options.projects.size()), "project", "projects") + ", ";
    streams.out.Line(summary + RepairSummary(all));
  }
  streams.out.Flush();
  return 0;
}

struct CheckCounts {
  long long files = 0;
  long long toRepair = 0;
  long long clean = 0;
  long long failing = 0;
  long long projectsFailing = 0;  // projects that could not be read (or list nothing)
  long long lineBrokenMarks = 0;
};

// The summary of a check; "within" when it follows a name or "In all, " on its line.
std::string CheckSummary(const CheckCounts& counts, bool within = false) {
  if (counts.toRepair == 0 && counts.failing == 0)
    return std::string(within ? "nothing" : "Nothing") + " to repair in " + Plural(counts.files, "file", "files") +
           SummaryEnd(counts.lineBrokenMarks);
  std::string summary = Plural(counts.files, "file", "files") + ": " + std::to_string(counts.toRepair) +
                        " to repair, " + std::to_string(counts.clean) + " clean";
  if (counts.failing > 0) summary += ", " + std::to_string(counts.failing) + " failing";
  return summary + SummaryEnd(counts.lineBrokenMarks);
}

// Reports every listed file of the project, in list order, reading up to --jobs files at once;
// failures are reported and counted, never stop the check.
CheckCounts CheckProject(const std::string& project, const Options& options, Streams& streams,
                         quenlow::RepairPlan& plan) {
  CheckCounts counts;
  std::vector<std::string> files;
  try {
    files = ListedFiles(project, true);
  } catch (const Failure& failure) {
    streams.Report(failure.what());
    counts.projectsFailing = 1;
    return counts;
  }
  const std::size_t begin = plan.Add(files, cli::ProjectFolder(project), cli::AtOnce(cli::AvailableProcessors()));
  const unsigned jobs = options.jobs == 0 ? cli::AvailableProcessors() : options.jobs;
  counts.files = static_cast<long long>(files.size());
  auto report = [&](std::size_t i, const quenlow::InspectResult& result) {
    const std::string& name = files[i];
    if (result.occurrences > 0) {
      ++counts.toRepair;
    } else {
      ++counts.clean;
    }
    counts.lineBrokenMarks += result.lineBrokenMarks;
    if (!quenlow::HasBackup(result.backup)) {
      streams.Report("warning: " + name + ": a repair would leave no backup of the original: " +
                     NoBackupReason(result.backup, result.backupPath, result.backupCause, false) + ".");
    }
    if (options.quiet) return;
    if (result.occurrences > 0) {
      streams.out.Line(name + ": " + Plural(result.occurrences, "occurrence", "occurrences") + " to repair");
    } else {
      streams.out.Line(name + ": clean");
    }
    if (result.lineBrokenMarks > 0) streams.out.Line(LineBrokenMarksLine(name, result.lineBrokenMarks));
  };
  cli::InspectInOrder(plan, begin, plan.size(), jobs, report, [&](std::size_t i) {
    streams.Report(files[i] + ": " + DescribeCurrentFailure());
    ++counts.failing;
  });
  if (!options.quiet && options.projects.size() > 1) streams.out.Line(project + ": " + CheckSummary(counts, true));
  return counts;
}

int Check(const Options& options, Streams& streams) {
  CheckCounts all;
  quenlow::RepairPlan plan;
  for (const std::string& project : options.projects) {
    const CheckCounts counts = CheckProject(project, options, streams, plan);
    all.files += counts.files;
    all.toRepair += counts.toRepair;
    all.clean += counts.clean;
    all.failing += counts.failing;
    all.projectsFailing += counts.projectsFailing;
    all.lineBrokenMarks += counts.lineBrokenMarks;
  }
  if (!options.quiet) {
    std::string summary = CheckSummary(all, options.projects.size() > 1);
    if (options.projects.size() > 1) {
      std::string projects = Plural(static_cast<long long>(options.projects.size()), "project", "projects");
      if (all.projectsFailing > 0) projects += " (" + std::to_string(all.projectsFailing) + " failing)";
      summary = "In all, " + projects + ", " + summary;
    } else if (all.projectsFailing > 0) {
      summary.clear();  // the failure said it all
    }
    if (!summary.empty()) streams.out.Line(summary);
  }
  streams.out.Flush();
  if (all.failing > 0 || all.projectsFailing > 0) return 2;
  return all.toRepair > 0 ? 1 : 0;
}

int List(const Options& options, Streams& streams) {
  for (const std::string& project : options.projects) {
    for (const std::string& name : ListedFiles(project, false)) streams.out.Line(name);
  }
  streams.out.Flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!cli::PrepareProcess()) return 2;
  quenlow::files::RemoveTemporaryFilesOnSignals();
  Streams streams;
  try {
    const Options options = ParseArguments(argc, argv, streams);
    switch (options.mode) {
      case Mode::Repair: return Repair(options, streams);
      case Mode::Check: return Check(options, streams);
      case Mode::List: return List(options, streams);
    }
  } catch (const OutputFailure& e) {
    // A closed pipe ends the run quietly, as grep does; any other output failure is reported.
    if (!e.closed()) {
      streams.err.Line(std::string(kProgram) + ": " + e.what() + (e.reason().empty() ? "." : " (" + e.reason() + ")."));
      try {
        streams.err.Flush();
      } catch (const OutputFailure&) {
      }
    }
  } catch (const UsageError& e) {
    try {
      // Every usage message ends with a full stop, also one that ends with a quote or with an
      // unknown option's last character.
      streams.Report(std::string(e.what()) + ".");
      streams.err.Control(kUsage);
      streams.err.Control("Try 'quenlow-cli --help' for more information.\n");
      streams.err.Flush();
    } catch (const OutputFailure&) {
    }
  } catch (const Failure& e) {
    try {
      streams.Report(e.what());
    } catch (const OutputFailure&) {
    }
  } catch (...) {
    try {
      streams.Report(DescribeCurrentFailure());
    } catch (const OutputFailure&) {
    }
  }
  return 2;
}
