#include "engine/restore.h"

#include <cerrno>
#include <algorithm>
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
// several deep: "\*\*\footnote") when one of the outputs equals it. The file is read as the outputs
// come, each output through a window of its own into it, and only as far as that output still
// matches: neither file is ever held whole.
class BackupRepairs final : public files::PieceFilter {
 public:
  BackupRepairs(files::Rewrite& file, std::size_t repairs)
      : file_(file), size_(static_cast<std::size_t>(file.stamp().size)), stages_(Stages(repairs)) {
    matches_.resize(repairs + 1);
    auto& windows = PerThread<std::vector<std::string>>();
    if (windows.size() < matches_.size()) windows.resize(matches_.size());
    for (std::size_t i = 0; i < matches_.size(); ++i) matches_[i].window = &windows[i];
    outputs_.resize(repairs + 1);
  }

  void Restart() override {
    for (auto& stage : stages_) stage->Restart();
    for (Match& match : matches_) match.Reset();
  }
  std::span<char> Room() override {
    room_ = stages_[0]->Room();
    return room_;
  }
  // Nothing goes to the file layer's "out": the outputs are compared, not written.
  void Take(std::size_t size, std::vector<std::string_view>&) override {
    Compare(0, std::string_view(room_.data(), size));
    pieces_.clear();
    stages_[0]->Take(size, pieces_);
    for (const std::string_view piece : pieces_) Compare(1, piece);
    Onward(pieces_, false);
  }
  void Finish(std::vector<std::string_view>&) override {
    pieces_.clear();
    stages_[0]->Finish(pieces_);
    for (const std::string_view piece : pieces_) Compare(1, piece);
    Onward(pieces_, true);
  }

  // One of the outputs is the file's content.
  bool Matched() const {
    for (const Match& match : matches_) {
      if (match.equal && match.at == size_) return true;
    }
    return false;
  }
  // The last repair found something to replace: more repairs may give yet another content.
  bool MoreRepairsDiffer() const { return stages_.back()->replaced() > 0; }

 private:
  struct Match {
    std::size_t at = 0;  // how much of the file the output has matched so far
    bool equal = true;
    std::string* window = nullptr;  // the file's bytes from "windowAt" on, "windowSize" of them
    std::size_t windowAt = 0;
    std::size_t windowSize = 0;
    void Reset() {
      at = 0;
      equal = true;
      windowAt = 0;
      windowSize = 0;
    }
  };
  static constexpr std::size_t kWindow = std::size_t{1} << 18;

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
    if (piece.size() > size_ - match.at) {
      match.equal = false;
      return;
    }
    while (!piece.empty()) {
      if (match.at >= match.windowAt + match.windowSize) {
        std::string& window = *match.window;
        if (window.size() < kWindow) window.resize(size_ < kWindow ? size_ : kWindow);
        match.windowAt = match.at;
        match.windowSize = file_.ReadSome(match.at, window);
      }
      const std::size_t from = match.at - match.windowAt;
      const std::size_t length = std::min(piece.size(), match.windowSize - from);
      if (std::memcmp(piece.data(), match.window->data() + from, length) != 0) {
        match.equal = false;
        return;
      }
      match.at += length;
      piece.remove_prefix(length);
    }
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

  files::Rewrite& file_;
  std::size_t size_;
  std::vector<StreamReplacer*> stages_;
  std::vector<Match> matches_;
  std::vector<std::string> outputs_;  // the output of each later repair, for the one after it
  std::vector<std::string_view> pieces_;  // the first repair's output of the piece
  std::span<char> room_;
};

// True when the content of "file" is what the backup "backup" holds or what repairing it gives, once
// or more. The backup is read in pieces, with a longer chain of repairs only while the last one
// still changes something.
bool IsRepairOfBackup(files::Rewrite& file, files::Rewrite& backup) {
  if (file.stamp().size > backup.stamp().size) return false;  // a repair never lengthens
  // One repair first: a file as its repair left it matches there, in one pass over its backup.
  for (std::size_t repairs = 1;; repairs *= 2) {
    BackupRepairs chain(file, repairs);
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
  // opened, a locked file is refused. The backup, when it is another file, is opened beside it, and
  // both are closed before the rename, which Windows refuses over a file that is open. (Each is
  // opened without sharing: a backup that became one file with it since it was looked at is refused
  // as locked.)
  {
    files::Rewrite file;
    if (!file.OpenForReading(result.path)) {
      throw Error::CannotOpen(result.path, std::generic_category().message(ENOENT));
    }
    if (!(file.stamp().id == backup.file)) {
      files::Rewrite kept;
      if (!kept.OpenForReading(result.backupPath)) {
        result.noBackup = NoBackup::Missing;  // gone since it was looked at
        return result;
      }
      result.changed = !(kept.stamp().id == file.stamp().id) && !IsRepairOfBackup(file, kept);
    }
  }
  if (result.changed && !options.force) return result;
  files::CheckReplaceable(result.path, result.backupPath);
  if (options.change) files::ReplaceByBackup(result.path, result.backupPath);
  result.restored = true;
  return result;
}

}  // namespace quenlow
