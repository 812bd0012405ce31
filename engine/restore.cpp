#include "engine/restore.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/per_thread.h"
#include "engine/base/port.h"
#include "engine/files/file_io.h"
#include "engine/files/rewrite.h"
#include "engine/repair.h"
#include "engine/text/stream_replace.h"

namespace quenlow {
namespace {

// The repairs of the backup, one after another, as the file layer reads the backup in pieces: the
// backup's own bytes (no repair), then the output of one repair, of a repair of that output, and so
// on up to "repairs" of them, each compared as it comes with the file's content. The file holds what
// some number of repairs give (a repair of a repaired file changes it again only where marks stand
// several deep: "\*\*\footnote") when one of the outputs equals it.
class BackupRepairs final : public files::PieceFilter {
 public:
  BackupRepairs(std::string_view file, std::size_t repairs) : file_(file), stages_(Stages(repairs)) {
    matches_.resize(repairs + 1);
    outputs_.resize(repairs + 1);
  }

  void Restart() override {
    for (auto& stage : stages_) stage->Restart();
    for (Match& match : matches_) match = {};
  }
  std::span<char> Room() override {
    room_ = stages_[0]->Room();
    return room_;
  }
  void Take(std::size_t size, std::vector<std::string_view>& out) override {
    Compare(0, std::string_view(room_.data(), size));
    out.clear();
    stages_[0]->Take(size, out);
    for (const std::string_view piece : out) Compare(1, piece);
    Onward(out, false);
    out.clear();  // nothing for the file layer to write
  }
  void Finish(std::vector<std::string_view>& out) override {
    out.clear();
    stages_[0]->Finish(out);
    for (const std::string_view piece : out) Compare(1, piece);
    Onward(out, true);
    out.clear();
  }

  // One of the outputs is the file's content.
  bool Matched() const {
    for (const Match& match : matches_) {
      if (match.equal && match.at == file_.size()) return true;
    }
    return false;
  }
  // The last repair found something to replace: more repairs may give yet another content.
  bool MoreRepairsDiffer() const { return stages_.back()->replaced() > 0; }

 private:
  struct Match {
    std::size_t at = 0;  // how much of the file the output has matched so far
    bool equal = true;
  };

  // This thread's replacers, the first "repairs" of them, kept with their buffers from file to file.
  struct Footnote : StreamReplacer {
    Footnote() : StreamReplacer(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true) {}
  };
  static std::vector<StreamReplacer*> Stages(std::size_t repairs) {
    auto& kept = PerThread<std::vector<std::unique_ptr<Footnote>>>();
    while (kept.size() < repairs) kept.push_back(std::make_unique<Footnote>());
    std::vector<StreamReplacer*> stages;
    for (std::size_t i = 0; i < repairs; ++i) stages.push_back(kept[i].get());
    return stages;
  }

  void Compare(std::size_t stage, std::string_view piece) {
    Match& match = matches_[stage];
    if (!match.equal) return;
    if (piece.size() > file_.size() - match.at ||
        (!piece.empty() && std::memcmp(piece.data(), file_.data() + match.at, piece.size()) != 0)) {
      match.equal = false;
      return;
    }
    match.at += piece.size();
  }

  // Passes the output of the first repair through the later ones, comparing each output.
  void Onward(std::span<const std::string_view> pieces, bool finish) {
    for (std::size_t stage = 1; stage < stages_.size(); ++stage) {
      std::string& out = outputs_[stage + 1];
      out.clear();
      if (stage == 1) {
        for (const std::string_view piece : pieces) stages_[stage]->Feed(piece, out);
      } else {
        stages_[stage]->Feed(outputs_[stage], out);
      }
      if (finish) stages_[stage]->Finish(out);
      Compare(stage + 1, out);
    }
  }

  std::string_view file_;
  std::vector<StreamReplacer*> stages_;
  std::vector<Match> matches_;
  std::vector<std::string> outputs_;  // the output of each later repair, for the one after it
  std::span<char> room_;
};

// True when "content", the file's, is what the backup "backup" holds or what repairing it gives, once
// or more. The backup is read in pieces, with a longer chain of repairs only while the last one
// still changes something.
bool IsRepairOfBackup(std::string_view content, files::Rewrite& backup) {
  if (content.size() > static_cast<std::size_t>(backup.stamp().size)) return false;  // a repair never lengthens
  // One repair first: a file as its repair left it matches there, in one pass over its backup.
  for (std::size_t repairs = 1;; repairs *= 2) {
    BackupRepairs chain(content, repairs);
    backup.ReadThrough(chain);
    if (chain.Matched()) return true;
    if (!chain.MoreRepairsDiffer()) return false;
  }
}

}  // namespace

namespace files {

void CheckReplaceable(const std::string& path, const std::string& backupPath) {
  if (const seam::Status status = seam::MayRestore(path, backupPath); !status.ok()) {
    throw Error::CannotCreate(path, seam::Reason(status));
  }
}

void ReplaceByBackup(const std::string& path, const std::string& backupPath) {
  if (const seam::Status status = seam::RestoreBackup(path, backupPath); !status.ok()) {
    if (status.kind == seam::Status::kLocked) throw Error::CannotOpen(path, seam::Reason(status));
    throw Error::CannotCreate(path, seam::Reason(status));
  }
}

void FlushFolder(const std::string& folder) {
  // The renames are done; a folder that cannot be flushed changes nothing of them.
  [[maybe_unused]] const seam::Status flushed = seam::FlushFolder(folder);
}

}  // namespace files

RestoreResult RestoreFile(const RepairPlan& plan, std::size_t index, const RestoreOptions& options) {
  const PlannedFile& planned = plan[index];
  if (!planned.found) throw Error::CannotOpen(planned.path, planned.failureCause);
  RestoreResult result;
  result.path = planned.path;
  const files::Entry backup = planned.inPlace ? files::Entry{} : files::LookAt(planned.backupPath);
  result.backupPath = planned.backupPath;
  if (planned.linkTo != kNoEntry) {
    result.noBackup = NoBackup::LinkToListed;
    result.cause = plan[planned.linkTo].path;
  } else if (planned.inPlace) {
    result.noBackup = NoBackup::InPlace;
  } else if (planned.backupReplacer != kNoEntry) {
    result.noBackup = NoBackup::BackupListed;
  } else if (planned.listedAgain) {
    result.noBackup = NoBackup::ListedAgain;
  } else if (planned.backupOwner != kNoEntry && planned.backupNameShared) {
    // A backup that is one file with an earlier entry's backup but under a name of its own is this
    // entry's all the same: a backup is never replaced, so it holds what stood at this entry's name
    // when a repair kept it (two listed names of one file give two names of its original).
    result.noBackup = NoBackup::OtherFiles;
    result.cause = plan[planned.backupOwner].path;
  } else if (!backup.exists) {
    result.noBackup = NoBackup::Missing;
  } else if (backup.link || !backup.regular) {
    result.noBackup = NoBackup::NotRegular;
    result.cause = backup.link ? "a link" : "no regular file";
  }
  if (result.noBackup != NoBackup::None) return result;

  // The file is opened as a repair opens it: what is no regular file is refused before it is
  // opened, a locked file is refused. The file and the backup are each closed before the other is
  // opened (each is opened without sharing, and they may be one file) and before the rename, which
  // Windows refuses over a file that is open.
  std::string content;
  files::FileId fileId;
  {
    files::Rewrite file;
    if (!file.OpenForReading(result.path)) {
      throw Error::CannotOpen(result.path, std::generic_category().message(ENOENT));
    }
    fileId = file.stamp().id;
    if (!(fileId == backup.file)) file.ReadWhole(content);
  }
  if (!(fileId == backup.file)) {
    files::Rewrite kept;
    if (!kept.OpenForReading(result.backupPath)) {
      result.noBackup = NoBackup::Missing;  // gone since it was looked at
      return result;
    }
    result.changed = !(kept.stamp().id == fileId) && !IsRepairOfBackup(content, kept);
  }
  if (result.changed && !options.force) return result;
  files::CheckReplaceable(result.path, result.backupPath);
  if (options.change) files::ReplaceByBackup(result.path, result.backupPath);
  result.restored = true;
  return result;
}

}  // namespace quenlow
