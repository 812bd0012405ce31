// quenlow-cli: repairs the RTF source files of a WinHelp project from a terminal or a build script.
//
// It makes the same engine calls in the same order as the window's Go!: read the project's [FILES]
// section, then repair each listed file in list order, stopping at the first failure.
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/HpjFiles.h"
#include "engine/error.h"
#include "engine/paths.h"
#include "engine/repair.h"

namespace {

constexpr std::string_view kProgram = "quenlow-cli";

constexpr std::string_view kUsage =
    "Usage: quenlow-cli [--quiet] PROJECT.hpj\n"
    "       quenlow-cli --check [--quiet] PROJECT.hpj\n"
    "       quenlow-cli --list PROJECT.hpj\n";

constexpr std::string_view kHelp =
    "\n"
    "Repairs the RTF source files of a WinHelp project for the HTML Help converter: in every file\n"
    "that the project's [FILES] section lists, each \"\\*\\footnote\" (in any letter case) becomes\n"
    "\"\\footnote\". The first repair of a file keeps the untouched file beside it with the extension\n"
    ".rtk; later runs never replace that backup. Files are repaired in list order; the run stops at\n"
    "the first file that cannot be repaired.\n"
    "\n"
    "Options:\n"
    "  --check      change nothing; name each listed file that still holds occurrences, with the count\n"
    "  --list       print the entries of the [FILES] section, one per line, exactly as listed\n"
    "  -q, --quiet  print nothing but failures\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 done (with --check: nothing to repair), 1 with --check: files to repair,\n"
    "2 a failure or a usage error.\n";

enum class Mode { Repair, Check, List };

struct Options {
  Mode mode = Mode::Repair;
  bool quiet = false;
  std::string project;
};

class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

void Write(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string Plural(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  bool haveMode = false;
  bool endOfOptions = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!endOfOptions && arg.size() > 1 && arg.front() == '-') {
      if (arg == "--") {
        endOfOptions = true;
      } else if (arg == "--help" || arg == "-h") {
        Write(stdout, kUsage);
        Write(stdout, kHelp);
        std::exit(0);
      } else if (arg == "--version") {
        Write(stdout, std::string(kProgram) + " " + QUENLOW_VERSION + "\n");
        std::exit(0);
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
    } else if (options.project.empty()) {
      options.project = arg;
    } else {
      throw UsageError("more than one project given");
    }
  }
  if (options.project.empty()) throw UsageError("no project file given");
  return options;
}

// A one-line progress bar on stderr, drawn only when stderr is a terminal and the run has gone on
// long enough for one to help (half a second), and redrawn at most ten times a second.
class ProgressBar {
 public:
  ProgressBar(bool enabled, std::size_t total)
      : enabled_(enabled && ::isatty(STDERR_FILENO) == 1), total_(total),
        start_(Clock::now()), lastDraw_(start_) {}

  // Clears the bar, so that a line can be printed in its place.
  void Clear() {
    if (shown_) Write(stderr, "\r\033[K");
    shown_ = false;
  }

  void Update(std::size_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) return;
    lastDraw_ = now;
    std::size_t columns = 80;
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
    const std::string counter = " " + std::to_string(done) + "/" + std::to_string(total_);
    const std::size_t width = columns > counter.size() + 12 ? columns - counter.size() - 3 : 10;
    const std::size_t filled = total_ == 0 ? width : width * done / total_;
    std::string line = "\r[";
    line.append(filled, '#');
    line.append(width - filled, ' ');
    line += "]" + counter;
    Write(stderr, line);
    std::fflush(stderr);
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool shown_ = false;
};

std::vector<std::string> ListedFiles(const std::string& project, bool mustHaveEntries) {
  std::vector<std::string> files;
  quenlow::THpjFile(project).GetFiles(files);
  if (files.empty() && mustHaveEntries) {
    throw quenlow::Error("The project " + project + " lists no files in its [FILES] section");
  }
  return files;
}

int Repair(const Options& options) {
  const std::vector<std::string> files = ListedFiles(options.project, true);
  const std::string projectDir = quenlow::NativeFolder(options.project);
  ProgressBar bar(!options.quiet, files.size());
  long long replaced = 0;
  long long backups = 0;
  quenlow::RepairRun run;
  for (std::size_t i = 0; i < files.size(); ++i) {
    quenlow::RepairResult result;
    try {
      result = quenlow::RepairFile(files[i], projectDir, run);
    } catch (...) {
      bar.Clear();
      throw;
    }
    replaced += result.replaced;
    if (result.backup == quenlow::BackupOutcome::Made) ++backups;
    if (!options.quiet) {
      std::string line = files[i] + ": " + Plural(result.replaced, "occurrence", "occurrences") + " repaired, ";
      switch (result.backup) {
        case quenlow::BackupOutcome::Made: line += "backup made"; break;
        case quenlow::BackupOutcome::Kept: line += "backup kept from an earlier run"; break;
        case quenlow::BackupOutcome::InPlace: line += "repaired in place (a .rtk file is its own backup)"; break;
        default: line += "no backup: " + result.backupPath + " could not be made (" + result.backupCause + ")"; break;
      }
      bar.Clear();
      Write(stdout, line + "\n");
      std::fflush(stdout);
    }
    bar.Update(i + 1);
  }
  bar.Clear();
  if (!options.quiet) {
    Write(stdout, "All done! " + Plural(static_cast<long long>(files.size()), "file", "files") + ", " +
                      Plural(replaced, "occurrence", "occurrences") + " repaired, " +
                      Plural(backups, "backup", "backups") + " made.\n");
  }
  return 0;
}

int Check(const Options& options) {
  const std::vector<std::string> files = ListedFiles(options.project, true);
  const std::string projectDir = quenlow::NativeFolder(options.project);
  std::size_t toRepair = 0;
  quenlow::RepairRun run;
  for (const std::string& name : files) {
    const quenlow::InspectResult result = quenlow::InspectFile(name, projectDir, run);
    if (result.occurrences == 0) continue;
    ++toRepair;
    if (!options.quiet) {
      Write(stdout, name + ": " + Plural(result.occurrences, "occurrence", "occurrences") + " to repair\n");
    }
  }
  if (!options.quiet) {
    if (toRepair == 0) {
      Write(stdout, "Nothing to repair in " + Plural(static_cast<long long>(files.size()), "file", "files") + ".\n");
    } else {
      Write(stdout, std::to_string(toRepair) + " of " + Plural(static_cast<long long>(files.size()), "file", "files") +
                        " to repair.\n");
    }
  }
  return toRepair == 0 ? 0 : 1;
}

int List(const Options& options) {
  for (const std::string& name : ListedFiles(options.project, false)) Write(stdout, name + "\n");
  return 0;
}

void ReportFailure(std::string_view message) {
  std::fflush(stdout);
  Write(stderr, std::string(kProgram) + ": " + quenlow::WithFullStop(message) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A write refused for a file-size limit must fail as a write error, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  quenlow::files::RemoveTemporaryFilesOnSignals();
  try {
    const Options options = ParseArguments(argc, argv);
    switch (options.mode) {
      case Mode::Repair: return Repair(options);
      case Mode::Check: return Check(options);
      case Mode::List: return List(options);
    }
  } catch (const UsageError& e) {
    ReportFailure(e.what());
    Write(stderr, kUsage);
    Write(stderr, "Try 'quenlow-cli --help' for more information.\n");
  } catch (const std::bad_alloc&) {
    ReportFailure(quenlow::kOutOfMemory);
  } catch (const std::exception& e) {
    ReportFailure(e.what());
  }
  return 2;
}
