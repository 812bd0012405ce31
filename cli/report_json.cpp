// The JSON Lines reporter: one object per line on stdout, ASCII only (every character beyond ASCII
// as a \u escape), so that the bytes are the same on every system and on any terminal. Names and
// paths are strings of their characters: bytes that are valid UTF-8 as they are, other bytes read
// in the system's code page for names (NameToUtf8: Windows-1252 on POSIX systems, the ANSI code
// page on Windows), with the exact bytes then also given in a field named after it with "Bytes"
// appended, percent-encoded (every byte outside 0x20..0x7E, and '%', as %XX).
#include <array>
#include <string>

#include "cli/report.h"
#include "encoding/encoding.h"

namespace quenlow::cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Appends "utf8" (valid UTF-8) as a JSON string.
void AppendString(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t code = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      length = 4, code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2, code = lead & 0x1Fu;
    }
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += length;
    switch (code) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
      continue;
    }
    auto unit = [&out](char32_t u) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
    };
    if (code > 0xFFFF) {
      code -= 0x10000;
      unit(0xD800 + (code >> 10));
      unit(0xDC00 + (code & 0x3FF));
    } else {
      unit(code);
    }
  }
  out += '"';
}

std::string PercentEncoded(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '%') {
      out += c;
    } else {
      out += '%';
      out += static_cast<char>("0123456789ABCDEF"[byte >> 4]);
      out += static_cast<char>("0123456789ABCDEF"[byte & 0xF]);
    }
  }
  return out;
}

// One object, its members added in order.
class Object {
 public:
  Object& Text(std::string_view key, std::string_view utf8) {
    Key(key);
    AppendString(out_, utf8);
    return *this;
  }
  // A name or path from the system: its characters, and its bytes where they are no UTF-8.
  Object& Name(std::string_view key, std::string_view bytes) {
    if (IsValidUtf8(bytes)) return Text(key, bytes);
    Text(key, NameToUtf8(bytes));
    return Text(std::string(key) + "Bytes", PercentEncoded(bytes));
  }
  Object& Number(std::string_view key, long long value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
  }
  Object& Null(std::string_view key) {
    Key(key);
    out_ += "null";
    return *this;
  }
  Object& Member(std::string_view key, const std::string& object) {
    Key(key);
    out_ += object;
    return *this;
  }
  std::string Done() { return out_ + "}"; }

 private:
  void Key(std::string_view key) {
    out_ += out_.size() == 1 ? "" : ",";
    AppendString(out_, key);
    out_ += ':';
  }
  std::string out_ = "{";
};

std::string FailureObject(const FailureReport& failure) {
  Object object;
  object.Text("kind", failure.kind).Name("message", failure.message);
  if (failure.cause.empty()) {
    object.Null("cause");
  } else {
    object.Name("cause", failure.cause);
  }
  return object.Name("text", FailureText(failure)).Done();
}

std::string_view ActionName(Action action) {
  switch (action) {
    case Action::Repaired: return "repaired";
    case Action::LeftClean: return "clean";
    case Action::ToRepair: return "to-repair";
    case Action::Clean: return "clean";
    case Action::Restored: return "restored";
    case Action::ToRestore: return "to-restore";
    case Action::NoBackup: return "no-backup";
    case Action::BackupLeft: return "backup-left";
    case Action::LinkLeft: return "link-left";
    case Action::Changed: return "changed";
    case Action::Listed: return "listed";
    case Action::Failed: break;
  }
  return "failed";
}

std::string_view BackupName(BackupOutcome backup) {
  switch (backup) {
    case BackupOutcome::Made: return "made";
    case BackupOutcome::Kept: return "kept";
    case BackupOutcome::MadeEarlier: return "made-earlier";
    case BackupOutcome::InPlace: return "in-place";
    case BackupOutcome::SharedName: return "shared-name";
    case BackupOutcome::NameTaken: return "name-taken";
    case BackupOutcome::NameTooLong: return "name-too-long";
    case BackupOutcome::NotMade: break;
  }
  return "not-made";
}

std::string_view NoBackupName(NoBackup reason) {
  switch (reason) {
    case NoBackup::Missing: return "missing";
    case NoBackup::NotRegular: return "not-regular";
    case NoBackup::OtherFiles: return "other-files";
    case NoBackup::InPlace: return "in-place";
    case NoBackup::ListedAgain: return "listed-again";
    case NoBackup::BackupListed: return "backup-listed";
    case NoBackup::LinkToListed: return "link-to-listed";
    case NoBackup::None: break;
  }
  return "none";
}

std::string_view ModeName(Mode mode) {
  switch (mode) {
    case Mode::Repair: return "repair";
    case Mode::Check: return "check";
    case Mode::List: return "list";
    case Mode::Restore: return "restore";
    case Mode::CheckRestore: return "check-restore";
  }
  return "repair";
}

// The footnotes by reference mark: {"#": {"seen": 12, "skipped": 0}, "$": ...}, every kind.
template <typename Count>
std::string FootnotesObject(const BasicFootnoteCounts<Count>& footnotes) {
  Object object;
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) {
    Object kind;
    kind.Number("seen", footnotes.seen[i]).Number("skipped", footnotes.skipped[i]);
    object.Member(std::string_view(kFootnoteMarks + i, 1), kind.Done());
  }
  return object.Done();
}

// The counts of a file, a project or the run.
template <typename Count>
void AddCounts(Object& object, const BasicCounts<Count>& counts) {
  object.Number("occurrences", counts.occurrences)
      .Number("marks", counts.marks)
      .Number("topics", counts.topics())
      .Number("skippedTopics", counts.skippedTopics())
      .Member("footnotes", FootnotesObject(counts.footnotes));
}

void AddTotals(Object& object, const Totals& t) {
  object.Number("files", t.files);
  AddCounts(object, t.counts);
  object.Number("missingPictures", t.missingPictures)
      .Number("backupsMade", t.backupsMade)
      .Number("toRepair", t.toRepair)
      .Number("clean", t.clean)
      .Number("restored", t.restored)
      .Number("noBackup", t.noBackup)
      .Number("backupsLeft", t.backupsLeft)
      .Number("linksLeft", t.linksLeft)
      .Number("changed", t.changed)
      .Number("failing", t.failing);
}

// An array of names: one object {"name": ...} each (with "nameBytes" for a name that is no UTF-8).
std::string Names(const std::vector<std::string>& names) {
  std::string array = "[";
  for (const std::string& name : names) {
    if (array.size() > 1) array += ",";
    array += Object().Name("name", name).Done();
  }
  return array + "]";
}

class JsonReporter : public Reporter {
 public:
  JsonReporter(Streams& streams, const ReportSettings& settings)
      : streams_(streams), settings_(settings), problems_(MakeTextReporter(streams, Quiet(settings))) {}

  void File(const FileReport& file) override {
    const bool listing = settings_.mode == Mode::List;
    const bool restoring = settings_.mode == Mode::Restore || settings_.mode == Mode::CheckRestore;
    const bool counted = !listing && !file.failure && !restoring && file.action != Action::BackupLeft &&
                         file.action != Action::LinkLeft;
    Object object;
    object.Text("type", "file").Number("project", static_cast<long long>(file.project));
    object.Number("entry", static_cast<long long>(file.entry)).Name("name", file.name);
    if (file.includedFrom.empty()) {
      object.Null("includedFrom").Null("includedLine");
    } else {
      object.Name("includedFrom", file.includedFrom).Number("includedLine", static_cast<long long>(file.includedLine));
    }
    if (listing) {
      object.Null("path");
    } else {
      object.Name("path", file.path);
    }
    object.Text("action", ActionName(file.action));
    if (counted) {
      AddCounts(object, file.counts);
    } else {
      object.Null("occurrences").Null("marks").Null("topics").Null("skippedTopics").Null("footnotes");
    }
    if (file.hasBackup) {
      object.Text("backup", BackupName(file.backup));
    } else {
      object.Null("backup");
    }
    if (file.hasBackup || (restoring && !file.failure && !file.backupPath.empty())) {
      object.Name("backupPath", file.backupPath);
    } else {
      object.Null("backupPath");
    }
    if (file.action == Action::NoBackup) {
      object.Text("noBackup", NoBackupName(file.noBackup)).Name("noBackupText", NoBackupText(file));
    } else {
      object.Null("noBackup").Null("noBackupText");
    }
    if (file.action == Action::BackupLeft) {
      object.Name("backupOf", file.backupOf);
    } else {
      object.Null("backupOf");
    }
    if (file.action == Action::LinkLeft) {
      object.Name("linkTo", file.linkTo);
    } else {
      object.Null("linkTo");
    }
    if (!file.otherCopy.empty()) {
      object.Name("otherCopy", file.otherCopy);
    } else {
      object.Null("otherCopy");
    }
    object.Member("missingPictures", Names(file.missingPictures));
    if (const auto warning = Warning(file, settings_.mode == Mode::Check)) {
      object.Member("warning", Object().Text("kind", "no-backup").Name("text", *warning).Done());
    } else {
      object.Null("warning");
    }
    if (file.failure) {
      object.Member("failure", FailureObject(*file.failure));
    } else {
      object.Null("failure");
    }
    streams_.Line(object.Done());
    problems_->File(file);
    if (settings_.mode == Mode::Repair || settings_.mode == Mode::Restore) streams_.out.Flush();
  }

  void Begin(const ProjectReport& project) override { problems_->Begin(project); }

  void Project(const ProjectReport& project) override {
    Object object;
    object.Text("type", "project").Number("project", static_cast<long long>(project.index)).Name("path", project.path);
    AddTotals(object, project.totals);
    object.Member("missingBitmaps", Names(project.missingBitmaps));
    if (project.failure) {
      object.Member("failure", FailureObject(*project.failure));
    } else {
      object.Null("failure");
    }
    streams_.Line(object.Done());
    problems_->Project(project);
  }

  void Run(const RunReport& run) override {
    Object object;
    object.Text("type", "total").Text("mode", ModeName(settings_.mode));
    object.Number("projects", static_cast<long long>(run.projects))
        .Number("projectsFailing", run.totals.projectsFailing);
    AddTotals(object, run.totals);
    object.Number("status", run.status);
    streams_.Line(object.Done());
    problems_->Run(run);
  }

 private:
  static ReportSettings Quiet(ReportSettings settings) {
    settings.quiet = true;
    return settings;
  }

  Streams& streams_;
  ReportSettings settings_;
  std::unique_ptr<Reporter> problems_;  // the text reporter, quiet: warnings and failures on stderr
};

}  // namespace

std::unique_ptr<Reporter> MakeJsonReporter(Streams& streams, const ReportSettings& settings) {
  return std::make_unique<JsonReporter>(streams, settings);
}

}  // namespace quenlow::cli
