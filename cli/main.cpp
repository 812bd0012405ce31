// quenlow-cli: repairs the RTF source files of WinHelp projects from a terminal or a build script.
//
// For each project it makes the same engine calls as the window's Go!: read the project's [FILES]
// section, then repair the listed files, reporting them in list order and stopping at the first
// failure. With --jobs 1 it repairs them one after another, in the window's order; by default it
// repairs as many at once as there are processors (cli/jobs.h), with the same result. --check reads
// the files in the same way, and goes on past failures, as a repair does with --keep-going; --restore
// puts back each file's own backup.
// Every listed name of the run is resolved once, into one plan (engine/project/plan.h), which every mode
// follows. Each file's result goes to a reporter (cli/report.h): text lines, or JSON Lines with
// --json. Everything written goes through the streams of cli/output.h: on a terminal, bytes that
// come from a project are shown with their control characters escaped; into a pipe or a file they
// are written exactly.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/jobs.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/system.h"
#include "engine/base/error.h"
#include "engine/files/file_io.h"
#include "engine/project/HpjFiles.h"
#include "engine/project/picture_finder.h"
#include "engine/repair.h"
#include "engine/restore.h"

namespace {

namespace cli = quenlow::cli;
using cli::Action;
using cli::FileReport;
using cli::Mode;

// One run over the projects of the command line, in the order given, with one plan for all of them
// (projects may share files and folders). A repair or restore stops at the first failure, as does
// --list at a project it cannot read; --check goes on past failures.
class Run {
 public:
  Run(const cli::Options& options, cli::Streams& streams) : options_(options), streams_(streams) {
    const cli::ReportSettings settings{options.mode, options.quiet, options.skipClean, options.keepGoing,
                                       options.projects.size(), options.verbose};
    reporter_ = options.json ? cli::MakeJsonReporter(streams, settings) : cli::MakeTextReporter(streams, settings);
  }

  int operator()() {
    cli::RunReport run;
    run.projects = options_.projects.size();
    for (std::size_t p = 0; p < options_.projects.size() && !run.stopped; ++p) {
      cli::ProjectReport project;
      project.index = p;
      project.path = options_.projects[p];
      run.stopped = !Project(project) && StopsAtFailure();
      run.totals.Add(project.totals);
      reporter_->Project(project);
    }
    const cli::Totals& t = run.totals;
    const bool checking = options_.mode == Mode::Check || options_.mode == Mode::CheckRestore;
    // A file that a restore leaves as changed since its repair ends the run with status 2 (it goes
    // on past it); --check --restore says so in the same way.
    if (run.stopped || ((checking || options_.keepGoing) && (t.failing > 0 || t.projectsFailing > 0)) ||
        t.changed > 0) {
      run.status = 2;
    } else if (checking) {
      run.status = (options_.mode == Mode::Check ? t.toRepair : t.restored) > 0 ? 1 : 0;
    }
    reporter_->Run(run);
    return run.status;
  }

 private:
  bool StopsAtFailure() const {
    return options_.mode != Mode::Check && options_.mode != Mode::CheckRestore && !options_.keepGoing;
  }

  // Reports the files of one project; false when the project or one of its files failed.
  bool Project(cli::ProjectReport& project) {
    std::vector<quenlow::THpjEntry> entries;
    std::vector<std::string> roots;
    std::vector<std::string> bitmapRoots;
    std::vector<std::string> bitmaps;
    try {
      const quenlow::THpjFile hpj(project.path);
      hpj.GetFileEntries(entries);
      hpj.GetRoots(roots);
      hpj.GetBitmapRoots(bitmapRoots);
      hpj.GetBitmaps(bitmaps);
    } catch (...) {
      project.failure = cli::CurrentFailure();
    }
    std::vector<std::string> files;
    files.reserve(entries.size());
    for (const quenlow::THpjEntry& entry : entries) files.push_back(entry.name);
    if (!project.failure && files.empty() && options_.mode != Mode::List) {
      project.failure = cli::FailureReport{
          "The project " + project.path + " lists no files in its [FILES] section.", {}, "no-files"};
    }
    if (project.failure) {
      project.totals.projectsFailing = 1;
      return false;
    }
    auto base = [&](std::size_t i) {
      FileReport file;
      file.project = project.index;
      file.entry = i;
      file.name = files[i];
      file.includedFrom = entries[i].includedFrom;
      file.includedLine = entries[i].line;
      return file;
    };
    auto report = [&](FileReport& file) {
      project.totals.Add(file);
      reporter_->File(file);
    };
    if (options_.mode == Mode::List) {
      for (std::size_t i = 0; i < files.size(); ++i) {
        FileReport file = base(i);
        file.action = Action::Listed;
        report(file);
      }
      return true;
    }

    const std::size_t begin = plan_.Add(files, cli::ProjectFolder(project.path), roots,
                                        cli::AtOnce(cli::AvailableProcessors()));
    // A repair and --check say which pictures the help will be without.
    const bool pictures = options_.mode == Mode::Repair || options_.mode == Mode::Check;
    const quenlow::PictureFinder finder(cli::ProjectFolder(project.path), bitmapRoots, roots);
    if (pictures) {
      project.missingBitmaps = finder.Missing(bitmaps);
      project.totals.missingPictures = static_cast<long long>(project.missingBitmaps.size());
      reporter_->Begin(project);
    }
    cli::ProgressBar bar(streams_, !options_.quiet, files.size());
    std::size_t done = 0;
    auto failed = [&](std::size_t i) {
      FileReport file = base(i);
      file.path = plan_[begin + i].path;
      file.failure = cli::CurrentFailure();
      report(file);
      bar.Update(++done);
    };
    // What a repair and its prediction report alike.
    auto counted = [&](std::size_t i, const auto& result) {
      FileReport file = base(i);
      file.path = result.path;
      file.marks = result.lineBrokenMarks;
      file.topics = result.topics;
      file.skippedTopics = result.skippedTopics;
      file.footnotes = result.footnotes;
      file.backup = result.backup;
      file.backupPath = result.backupPath;
      file.backupCause = result.backupCause;
      file.otherCopy = plan_[begin + i].otherCopy;
      if (pictures) file.missingPictures = finder.Missing(result.pictures);
      return file;
    };
    const unsigned jobs = options_.jobs == 0 ? cli::AvailableProcessors() : options_.jobs;
    try {
      switch (options_.mode) {
        case Mode::Repair:
          cli::RepairInOrder(
              plan_, begin, plan_.size(), jobs,
              [&](std::size_t i, const quenlow::RepairResult& result) {
                FileReport file = counted(i, result);
                file.action = !result.backupOf.empty() ? Action::BackupLeft
                              : !result.linkTo.empty() ? Action::LinkLeft
                              : result.written         ? Action::Repaired
                                                       : Action::LeftClean;
                file.occurrences = result.replaced;
                file.hasBackup = result.written;
                file.backupOf = result.backupOf;
                file.linkTo = result.linkTo;
                report(file);
                bar.Update(++done);
              },
              failed, quenlow::RepairOptions{options_.skipClean}, options_.keepGoing);
          break;
        case Mode::Check:
          cli::InspectInOrder(
              plan_, begin, plan_.size(), jobs,
              [&](std::size_t i, const quenlow::InspectResult& result) {
                FileReport file = counted(i, result);
                file.action = !result.backupOf.empty() ? Action::BackupLeft
                              : !result.linkTo.empty() ? Action::LinkLeft
                              : result.occurrences > 0 ? Action::ToRepair
                                                       : Action::Clean;
                file.occurrences = result.occurrences;
                // With --skip-clean a clean file is not written: no backup is needed for it.
                file.hasBackup = !(options_.skipClean && result.occurrences == 0) && result.backupOf.empty() &&
                                 result.linkTo.empty();
                file.backupOf = result.backupOf;
                file.linkTo = result.linkTo;
                report(file);
                bar.Update(++done);
              },
              failed, quenlow::RepairOptions{options_.skipClean});
          break;
        case Mode::Restore:
        case Mode::CheckRestore: {
          const bool change = options_.mode == Mode::Restore;
          // The reports of a restore may come after its files are through (once their folders
          // are flushed): the bar follows the files.
          std::size_t through = 0;
          cli::RestoreInOrder(
              plan_, begin, plan_.size(), jobs, quenlow::RestoreOptions{change, options_.force},
              [&](std::size_t i, const quenlow::RestoreResult& result) {
                FileReport file = base(i);
                file.path = result.path;
                file.changed = result.changed;
                file.action = result.restored ? (change ? Action::Restored : Action::ToRestore)
                              : result.changed ? Action::Changed
                                               : Action::NoBackup;
                file.backupPath = result.backupPath;
                file.noBackup = result.noBackup;
                file.noBackupCause = result.cause;
                report(file);
              },
              [&](std::size_t i) {
                FileReport file = base(i);
                file.path = plan_[begin + i].path;
                file.failure = cli::CurrentFailure();
                report(file);
              },
              [&](std::size_t) { bar.Update(++through); });
          break;
        }
        case Mode::List: break;
      }
    } catch (const cli::OutputFailure&) {
      throw;
    } catch (...) {
      return false;  // the failure that stopped the run, reported by "failed"
    }
    return project.totals.failing == 0;
  }

  const cli::Options& options_;
  cli::Streams& streams_;
  std::unique_ptr<cli::Reporter> reporter_;
  quenlow::RepairPlan plan_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!cli::PrepareProcess()) return 2;
  quenlow::files::RemoveTemporaryFilesOnSignals();
  cli::Streams streams;
  try {
    const cli::Options options = cli::ParseArguments(argc, argv);
    if (options.help) {
      streams.out.Control(cli::kUsage);
      streams.out.Control(cli::kHelp);
      streams.out.Flush();
      return 0;
    }
    if (options.version) {
      streams.out.Control(std::string(cli::kProgram) + " " + QUENLOW_VERSION + "\n");
      streams.out.Flush();
      return 0;
    }
    return Run(options, streams)();
  } catch (const cli::OutputFailure& e) {
    // A closed pipe ends the run quietly, as grep does; any other output failure is reported.
    if (!e.closed()) {
      streams.err.Line(std::string(cli::kProgram) + ": " + e.what() +
                       (e.reason().empty() ? "." : " (" + e.reason() + ")."));
      try {
        streams.err.Flush();
      } catch (const cli::OutputFailure&) {
      }
    }
  } catch (const cli::UsageError& e) {
    try {
      // Every usage message ends with a full stop, also one that ends with a quote or with an
      // unknown option's last character.
      streams.Report(std::string(e.what()) + ".");
      streams.err.Control(cli::kUsage);
      streams.err.Control("Try 'quenlow-cli --help' for more information.\n");
      streams.err.Flush();
    } catch (const cli::OutputFailure&) {
    }
  } catch (...) {
    try {
      streams.Report(cli::FailureText(cli::CurrentFailure()));
    } catch (const cli::OutputFailure&) {
    }
  }
  return 2;
}
