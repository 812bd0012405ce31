// The text reporter: one line per file on stdout, a summary per project when there are several and
// a total; warnings and failures on stderr, also with --quiet.
#include <array>
#include <optional>
#include <string>

#include "cli/report.h"

namespace quenlow::cli {
namespace {

std::string Plural(long long n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The line that reports "\*" marks left before a line break and "\footnote" in one file.
std::string MarksLine(const std::string& name, int32_t marks) {
  return name + ": " + std::to_string(marks) + " \"\\*\"" + " before a line break and \"\\footnote\" left as " +
         (marks == 1 ? "it is" : "they are") + " (the converter skips such footnotes too)";
}

// The topic footnotes the converter sees in a file or files after the repair, and those it skips
// where there are any: "; 12 topics" or "; 12 topics, 2 skipped".
std::string TopicsPart(long long topics, long long skipped) {
  std::string part = "; " + Plural(topics, "topic", "topics");
  if (skipped > 0) part += ", " + std::to_string(skipped) + " skipped";
  return part;
}

// The end of a summary line: the topics, the marks left before a line break where there are any,
// and a full stop.
std::string SummaryEnd(const Totals& t) {
  const std::string topics = TopicsPart(t.counts.topics(), t.counts.skippedTopics());
  const long long marks = t.counts.marks;
  if (marks == 0) return topics + ".";
  return topics + "; " + std::to_string(marks) + " \"\\*\" before a line break and \"\\footnote\" left as " +
         (marks == 1 ? "it is." : "they are.");
}

// The line (--verbose) that gives a file's footnotes by reference mark, only the kinds it has:
// "intro.rtf: footnotes 12 #, 10 $, 30 K; skipped 1 #", or "intro.rtf: no footnotes".
std::string FootnotesLine(const std::string& name, const FootnoteCounts& counts) {
  auto kinds = [](const std::array<int32_t, kFootnoteKinds>& of) {
    std::string list;
    for (std::size_t i = 0; i < kFootnoteKinds; ++i) {
      if (of[i] == 0) continue;
      list += (list.empty() ? "" : ", ") + std::to_string(of[i]) + " " + kFootnoteMarks[i];
    }
    return list;
  };
  const std::string seen = kinds(counts.seen);
  const std::string skipped = kinds(counts.skipped);
  if (seen.empty() && skipped.empty()) return name + ": no footnotes";
  std::string line = name + ": footnotes " + (seen.empty() ? "none" : seen);
  if (!skipped.empty()) line += "; skipped " + skipped;
  return line;
}

class TextReporter : public Reporter {
 public:
  TextReporter(Streams& streams, const ReportSettings& settings) : streams_(streams), settings_(settings) {}

  void File(const FileReport& file) override {
    if (file.failure) {
      // The failure that stops a repair or restore comes last, after the lines of the files that
      // were through after it (its report comes at its turn in the list); with --keep-going each
      // failure is reported at its turn.
      const std::string text = file.name + ": " + FailureText(*file.failure);
      if (Changes() && !settings_.keepGoing) {
        stopped_ = text;
      } else {
        streams_.Report(text);
      }
      return;
    }
    const Mode mode = settings_.mode;
    if (file.action == Action::Changed) {
      // A refusal that the exit status reports: said on stderr, also with --quiet.
      streams_.Report(file.name + ": changed since its repair (" + file.path + " is not what repairing " +
                      file.backupPath + " gives), left as it is; --force " +
                      (mode == Mode::Restore ? "restores" : "would restore") + " it.");
      return;
    }
    if (const auto warning = Warning(file, mode == Mode::Check)) streams_.Report("warning: " + file.name + ": " + *warning);
    if (const auto warning = OtherCopyWarning(file)) streams_.Report("warning: " + file.name + ": " + *warning);
    for (const std::string& picture : file.missingPictures) {
      streams_.Report("warning: " + file.name + ": " + MissingPictureWarning(picture));
    }
    if (settings_.quiet) return;
    switch (file.action) {
      case Action::Repaired: streams_.Line(file.name + ": " + Repaired(file) + Topics(file)); break;
      case Action::LeftClean: streams_.Line(file.name + ": clean, left as it is" + Topics(file)); break;
      case Action::ToRepair:
        streams_.Line(file.name + ": " + Plural(file.counts.occurrences, "occurrence", "occurrences") + " to repair" +
                      Topics(file));
        break;
      case Action::Clean: streams_.Line(file.name + ": clean" + Topics(file)); break;
      case Action::Restored:
        streams_.Line(file.name + ": original restored from its backup" +
                      (file.changed ? ", its changes since its repair dropped (--force)" : ""));
        break;
      case Action::ToRestore:
        streams_.Line(file.name + ": original to restore from its backup" +
                      (file.changed ? ", its changes since its repair to drop (--force)" : ""));
        break;
      case Action::NoBackup:
        streams_.Line(file.name + ": no backup of its own, left as it is (" + NoBackupText(file) + ")");
        break;
      case Action::BackupLeft:
        streams_.Line(file.name + ": the backup of " + file.backupOf + ", left as it is");
        break;
      case Action::LinkLeft:
        streams_.Line(file.name + ": a link to " + file.linkTo + ", which is listed too, left as it is");
        break;
      case Action::Listed:
        streams_.Line(file.includedFrom.empty() ? file.name
                                                : file.name + "\t(from " + file.includedFrom + ", line " +
                                                      std::to_string(file.includedLine) + ")");
        break;
      case Action::Changed:
      case Action::Failed: break;
    }
    const bool counted = file.action == Action::Repaired || file.action == Action::LeftClean ||
                         file.action == Action::ToRepair || file.action == Action::Clean;
    if (settings_.verbose && counted) streams_.Line(FootnotesLine(file.name, file.counts.footnotes));
    if (file.counts.marks > 0) streams_.Line(MarksLine(file.name, file.counts.marks));
    // A repair's lines go out as each file is done, for whoever watches a long run.
    if (mode == Mode::Repair || mode == Mode::Restore) streams_.out.Flush();
  }

  void Begin(const ProjectReport& project) override {
    for (const std::string& bitmap : project.missingBitmaps) {
      streams_.Report("warning: " + project.path + ": " + MissingBitmapWarning(bitmap));
    }
  }

  void Project(const ProjectReport& project) override {
    if (stopped_) {
      streams_.Report(*stopped_);
      stopped_.reset();
    }
    if (project.failure) {
      streams_.Report(FailureText(*project.failure));
      return;
    }
    if (settings_.quiet || settings_.projects < 2 || settings_.mode == Mode::List) return;
    if (Changes() && project.totals.failing > 0 && !settings_.keepGoing) return;  // the failure said it all
    streams_.Line(project.path + ": " + Summary(project.totals, true));
  }

  void Run(const RunReport& run) override {
    if (!settings_.quiet && settings_.mode != Mode::List && !(Changes() && run.stopped)) {
      const bool several = settings_.projects > 1;
      const bool failures = run.totals.failing > 0 || run.totals.projectsFailing > 0;  // only with --keep-going
      std::string summary = Summary(run.totals, several);
      if (Changes() && run.totals.changed > 0) {
        // Not all done: files were left as they are, which the exit status says too.
        if (several) summary = Plural(static_cast<long long>(run.projects), "project", "projects") + ", " + summary;
      } else if (Changes() && !failures) {
        summary = "All done! " + (several ? Plural(static_cast<long long>(run.projects), "project", "projects") + ", "
                                          : std::string()) +
                  summary;
      } else if (several) {
        std::string projects = Plural(static_cast<long long>(run.projects), "project", "projects");
        if (run.totals.projectsFailing > 0) projects += " (" + std::to_string(run.totals.projectsFailing) + " failing)";
        summary = "In all, " + projects + ", " + summary;
      } else if (run.totals.projectsFailing > 0) {
        summary.clear();  // the failure said it all
      }
      if (!summary.empty()) streams_.Line(summary);
    }
    streams_.out.Flush();
  }

 private:
  // A repair or restore, which changes files (and stops at the first failure).
  bool Changes() const { return settings_.mode == Mode::Repair || settings_.mode == Mode::Restore; }

  // The files a restore leaves as changed since their repair, where there are any.
  static std::string ChangedPart(const Totals& t) {
    if (t.changed == 0) return {};
    return ", " + std::to_string(t.changed) + " changed since " + (t.changed == 1 ? "its" : "their") +
           " repair and left as " + (t.changed == 1 ? "it is" : "they are");
  }

  static std::string Topics(const FileReport& file) { return TopicsPart(file.counts.topics(), file.counts.skippedTopics()); }

  // The listed backups of listed files and the links to listed files, where there are any:
  // ", 1 listed backup left as it is".
  static std::string BackupsLeft(const Totals& t) {
    std::string left;
    if (t.backupsLeft > 0) {
      left += ", " + Plural(t.backupsLeft, "listed backup left as it is", "listed backups left as they are");
    }
    if (t.linksLeft > 0) {
      left += ", " + Plural(t.linksLeft, "link to a listed file left as it is", "links to listed files left as they are");
    }
    return left;
  }

  static std::string Repaired(const FileReport& file) {
    std::string line = Plural(file.counts.occurrences, "occurrence", "occurrences") + " repaired, ";
    switch (file.backup) {
      case BackupOutcome::Made: return line + "backup made";
      case BackupOutcome::Kept: return line + "backup kept from an earlier run";
      case BackupOutcome::MadeEarlier: return line + "backup made by its earlier listing";
      case BackupOutcome::InPlace: return line + "repaired in place (a .rtk file is its own backup)";
      default: return line + "no backup of the original (see the warning)";
    }
  }

  // The summary of a project or the run; "within" when it follows a name or "In all, " on its line.
  std::string Summary(const Totals& t, bool within) const {
    const std::string files = Plural(t.files, "file", "files");
    switch (settings_.mode) {
      case Mode::Repair: {
        std::string summary = files + ", " + Plural(t.counts.occurrences, "occurrence", "occurrences") + " repaired, " +
                              Plural(t.backupsMade, "backup", "backups") + " made";
        if (settings_.skipClean) {
          summary += ", " + Plural(t.clean, "clean file left as it is", "clean files left as they are");
        }
        summary += BackupsLeft(t);
        if (t.failing > 0) summary += ", " + std::to_string(t.failing) + " failing";  // --keep-going
        return summary + SummaryEnd(t);
      }
      case Mode::Check: {
        if (t.toRepair == 0 && t.failing == 0)
          return std::string(within ? "nothing" : "Nothing") + " to repair in " + files + BackupsLeft(t) +
                 SummaryEnd(t);
        std::string summary = files + ": " + std::to_string(t.toRepair) + " to repair, " +
                              std::to_string(t.clean) + " clean" + BackupsLeft(t);
        if (t.failing > 0) summary += ", " + std::to_string(t.failing) + " failing";
        return summary + SummaryEnd(t);
      }
      case Mode::Restore:
        return files + ", " + std::to_string(t.restored) + " restored, " + std::to_string(t.noBackup) +
               " without a backup of " + (t.noBackup == 1 ? "its" : "their") + " own" + ChangedPart(t) + ".";
      case Mode::CheckRestore: {
        std::string summary = files + ": " + std::to_string(t.restored) + " to restore, " +
                              std::to_string(t.noBackup) + " without a backup of " +
                              (t.noBackup == 1 ? "its" : "their") + " own" + ChangedPart(t);
        if (t.failing > 0) summary += ", " + std::to_string(t.failing) + " failing";
        return summary + ".";
      }
      case Mode::List: break;
    }
    return {};
  }

  Streams& streams_;
  ReportSettings settings_;
  std::optional<std::string> stopped_;  // the failure that stopped the project's files, to come last
};

}  // namespace

std::unique_ptr<Reporter> MakeTextReporter(Streams& streams, const ReportSettings& settings) {
  return std::make_unique<TextReporter>(streams, settings);
}

}  // namespace quenlow::cli
