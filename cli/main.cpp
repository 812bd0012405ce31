// quenlow-cli: repairs the RTF source files of WinHelp projects from a terminal or a build script.
//
// For each project it makes the same engine calls as the window's Go!: read the project's [FILES]
// section, then repair the listed files, reporting them in list order and stopping at the first
// failure. With --jobs 1 it repairs them one after another, in the window's order; by default it
// repairs as many at once as there are processors (engine/run.h), with the same result. --check reads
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
#include "engine/run.h"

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

  // What a project file gives a run: its listed files and the folders and pictures it names.
  using Listed = quenlow::HpjProject;

  // Reports the files of one project; false when the project or one of its files failed.
  bool Project(cli::ProjectReport& project) {
    Listed listed;
    if (!Read(project, listed)) {
      project.totals.projectsFailing = 1;
      return false;
    }
    if (options_.mode == Mode::List) {
      ProjectFiles files(*this, project, listed, 0);
      for (std::size_t i = 0; i < listed.names.size(); ++i) {
        FileReport file = files.Base(i);
        file.action = Action::Listed;
        files.Report(file);
      }
      return true;
    }
    // The folder the names are taken in: the project's own, made absolute (ProjectFolder).
    listed.folder = cli::ProjectFolder(project.path);
    const std::size_t begin = plan_.Add(listed, quenlow::AtOnce(cli::AvailableProcessors()));
    ProjectFiles files(*this, project, listed, begin);
    // By default a repair takes as many jobs as fit its files (RepairJobs), --check and a restore
    // one per processor.
    unsigned jobs = options_.jobs;
    if (jobs == 0) {
      jobs = options_.mode == Mode::Repair ? quenlow::RepairJobs(plan_, begin, plan_.size(), cli::AvailableProcessors())
                                           : cli::AvailableProcessors();
    }
    try {
      files.Process(jobs);
    } catch (const cli::OutputFailure&) {
      throw;
    } catch (...) {
      return false;  // the failure that stopped the run, reported at its turn
    }
    return project.totals.failing == 0;
  }

  // Reads the project file into "listed"; false, with the project's failure set, when it cannot be
  // read or, but for --list, lists no files.
  bool Read(cli::ProjectReport& project, Listed& listed) const {
    try {
      listed = quenlow::ReadProject(project.path, {});
    } catch (...) {
      project.failure = cli::CurrentFailure();
    }
    if (!project.failure && listed.names.empty() && options_.mode != Mode::List) {
      project.failure = cli::FailureReport{
          "The project " + project.path + " lists no files in its [FILES] section.", {}, "no-files"};
    }
    return !project.failure;
  }

  // The listed files of one project, from the entry "begin" of the run's plan on: run through the
  // engine's run loop in the mode of the run, each reported at its turn in the list.
  class ProjectFiles {
   public:
    ProjectFiles(Run& run, cli::ProjectReport& project, const Listed& listed, std::size_t begin)
        : run_(run), project_(project), listed_(listed), begin_(begin) {}

    // The report of the file "i" (from 0 in the project's list) before anything is known of it.
    FileReport Base(std::size_t i) const {
      FileReport file;
      file.project = project_.index;
      file.entry = i;
      file.name = listed_.names[i];
      file.includedFrom = listed_.entries[i].includedFrom;
      file.includedLine = listed_.entries[i].line;
      return file;
    }

    void Report(FileReport& file) {
      project_.totals.Add(file);
      run_.reporter_->File(file);
    }

    // Repairs, checks or restores the files on up to "jobs" threads; throws what stopped the run.
    void Process(unsigned jobs) {
      const Mode mode = run_.options_.mode;
      // A repair and --check say which pictures the help will be without.
      pictures_ = mode == Mode::Repair || mode == Mode::Check;
      const quenlow::PictureFinder finder(listed_);
      finder_ = &finder;
      if (pictures_) {
        project_.missingBitmaps = finder.Missing(listed_.bitmaps);
        project_.totals.missingPictures = static_cast<long long>(project_.missingBitmaps.size());
        run_.reporter_->Begin(project_);
      }
      cli::ProgressBar bar(run_.streams_, !run_.options_.quiet, listed_.names.size());
      bar_ = &bar;
      switch (mode) {
        case Mode::Repair: Repair(jobs); break;
        case Mode::Check: Check(jobs); break;
        case Mode::Restore:
        case Mode::CheckRestore: Restore(jobs, mode == Mode::Restore); break;
        case Mode::List: break;
      }
    }

   private:
    const quenlow::PlannedFile& Planned(std::size_t i) const { return run_.plan_[begin_ + i]; }

    // The report of the file "i" that failed, inside a handler of its failure.
    void Failed(std::size_t i) {
      FileReport file = Base(i);
      file.path = Planned(i).path;
      file.failure = cli::CurrentFailure();
      Report(file);
    }

    // What a repair and its prediction report alike.
    template <typename Result>
    FileReport Counted(std::size_t i, const Result& result) const {
      FileReport file = Base(i);
      file.path = result.path;
      file.counts = result.counts;
      file.backup = result.backup;
      file.backupPath = result.backupPath;
      file.backupCause = result.backupCause;
      file.otherCopy = Planned(i).otherCopy;
      if (pictures_) file.missingPictures = finder_->Missing(result.pictures);
      file.backupOf = result.backupOf;
      file.linkTo = result.linkTo;
      return file;
    }

    void Repair(unsigned jobs) {
      quenlow::RepairInOrder(
          run_.plan_, begin_, run_.plan_.size(), jobs,
          [&](std::size_t i, const quenlow::RepairResult& result) {
            FileReport file = Counted(i, result);
            file.action = !result.backupOf.empty() ? Action::BackupLeft
                          : !result.linkTo.empty() ? Action::LinkLeft
                          : result.written         ? Action::Repaired
                                                   : Action::LeftClean;
            file.hasBackup = result.written;
            Report(file);
            bar_->Update(++done_);
          },
          [&](std::size_t i) {
            Failed(i);
            bar_->Update(++done_);
          },
          RepairOptions(jobs), run_.options_.keepGoing);
    }

    // Where the project's files leave processors idle (fewer files than processors, or fewer jobs),
    // a first repair of a large file makes its counts on one of them.
    quenlow::RepairOptions RepairOptions(unsigned jobs) const {
      quenlow::RepairOptions options{run_.options_.skipClean};
      const std::size_t files = run_.plan_.size() - begin_;
      const std::size_t running = std::min<std::size_t>(jobs, files);
      if (2 * running <= cli::AvailableProcessors()) options.countBesideFrom = quenlow::kCountBesideBytes;
      return options;
    }

    void Check(unsigned jobs) {
      const bool skipClean = run_.options_.skipClean;
      quenlow::InspectInOrder(
          run_.plan_, begin_, run_.plan_.size(), jobs,
          [&](std::size_t i, const quenlow::InspectResult& result) {
            FileReport file = Counted(i, result);
            file.action = !result.backupOf.empty() ? Action::BackupLeft
                          : !result.linkTo.empty() ? Action::LinkLeft
                          : result.counts.occurrences > 0 ? Action::ToRepair
                                                   : Action::Clean;
            // With --skip-clean a clean file is not written: no backup is needed for it.
            file.hasBackup =
                !(skipClean && result.counts.occurrences == 0) && result.backupOf.empty() && result.linkTo.empty();
            Report(file);
            bar_->Update(++done_);
          },
          [&](std::size_t i) {
            Failed(i);
            bar_->Update(++done_);
          },
          quenlow::RepairOptions{skipClean});
    }

    // A restore, or with "change" false what it would do. Its reports may come after its files are
    // through (once their folders are flushed): the bar follows the files.
    void Restore(unsigned jobs, bool change) {
      quenlow::RestoreInOrder(
          run_.plan_, begin_, run_.plan_.size(), jobs, quenlow::RestoreOptions{change, run_.options_.force},
          [&](std::size_t i, const quenlow::RestoreResult& result) {
            FileReport file = Base(i);
            file.path = result.path;
            file.changed = result.changed;
            file.action = result.restored ? (change ? Action::Restored : Action::ToRestore)
                          : result.changed ? Action::Changed
                                           : Action::NoBackup;
            file.backupPath = result.backupPath;
            file.noBackup = result.noBackup;
            file.noBackupCause = result.cause;
            Report(file);
          },
          [&](std::size_t i) { Failed(i); }, [&](std::size_t) { bar_->Update(++done_); });
    }

    Run& run_;
    cli::ProjectReport& project_;
    const Listed& listed_;
    const std::size_t begin_;
    bool pictures_ = false;
    const quenlow::PictureFinder* finder_ = nullptr;
    cli::ProgressBar* bar_ = nullptr;
    std::size_t done_ = 0;  // the files through, for the bar
  };

  const cli::Options& options_;
  cli::Streams& streams_;
  std::unique_ptr<cli::Reporter> reporter_;
  quenlow::RepairPlan plan_;
};

}  // namespace

int quenlow::cli::Main(int argc, char** argv) {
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
