#include "engine/repair.h"

#include <cerrno>
#include <exception>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <limits>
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
#include "engine/replacer_filter.h"
#include "engine/text/pass_counter.h"
#include "engine/text/pictures.h"
#include "engine/text/stream_replace.h"
#include "engine/text/text.h"

namespace quenlow {
namespace {

// Files up to this size, one piece, are read whole and replaced in memory; larger ones are read in
// pieces through a StreamReplacer, so that the memory a repair takes does not grow with the file.
// Pieces also cost less than whole reads: a piece stays in the processor's cache from its read to
// its write, and no buffer grows (on 200 files of about 1 MiB, --jobs 1 took 20% less time).
constexpr std::size_t kWholeBytes = StreamReplacer::kPieceBytes;

// Opens the file at "path" into "file" (for reading only with "forReading") and reads it whole into
// "content" when it is of at most kWholeBytes; "stamp" receives its stamp. Throws "Cannot open file"
// when there is no file at "path" (any more).
void Read(files::Rewrite& file, const std::string& path, std::string& content, files::FileStamp& stamp,
          bool forReading) {
  if (!(forReading ? file.OpenForReading(path) : file.Open(path))) {
    throw Error::CannotOpen(path, std::generic_category().message(ENOENT));
  }
  stamp = file.stamp();
  if (stamp.size > static_cast<std::int64_t>(kWholeBytes)) {
    content.clear();
  } else {
    file.ReadWhole(content);
  }
}

void ThrowUnlessFound(const PlannedFile& planned) {
  if (!planned.found) throw Error::CannotOpen(planned.path, planned.failureCause);
}

// The backup name the repair of the planned entry may keep or make: none for a file that is its own
// backup, nor for one whose backup name the plan gives to an earlier entry of another file. That
// name is the earlier file's whether or not its repair writes it (a clean file left as it is makes
// no backup), so this entry never makes it: a backup made from this entry's original would be
// taken for the other file's, and a restore would put it over that file.
std::string OwnBackupPath(const PlannedFile& planned) {
  return planned.inPlace || planned.backupOwner != kNoEntry ? std::string() : planned.backupPath;
}

// Settles the outcome "backup" of the planned entry: a backup that the plan gives to an earlier
// entry of another file is that file's, not this one's; an entry listed again keeps the backup of
// its first listing, there by then.
void Settle(const RepairPlan& plan, const PlannedFile& planned, BackupOutcome& backup, std::string& cause) {
  if (backup != BackupOutcome::Made && backup != BackupOutcome::Kept) return;
  if (planned.backupOwner != kNoEntry) {
    backup = BackupOutcome::SharedName;
    cause = plan[planned.backupOwner].path;
  } else if (planned.listedAgain) {
    backup = planned.backupMadeEarlier ? BackupOutcome::MadeEarlier : BackupOutcome::Kept;
  }
}

// This thread's replacer for the files read in pieces, kept with its buffer from file to file.
struct FootnoteStream : StreamReplacer {
  FootnoteStream() : StreamReplacer(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true) {}
};

StreamReplacer& Stream() { return PerThread<FootnoteStream>(); }

// The replacer of this thread, counting in "counter" while it lives.
class CountingStream {
 public:
  explicit CountingStream(PassCounter& counter) : stream_(Stream()) { stream_.Count(&counter); }
  CountingStream(const CountingStream&) = delete;
  CountingStream& operator=(const CountingStream&) = delete;
  ~CountingStream() { stream_.Count(nullptr); }
  StreamReplacer& get() { return stream_; }

 private:
  StreamReplacer& stream_;
};

bool ReadInPieces(const files::FileStamp& stamp) { return stamp.size > static_cast<std::int64_t>(kWholeBytes); }

// The content buffer of this thread's last repair, kept so that the next file is read into memory
// that is already mapped (see ReadFile); ReplaceAll keeps the other buffer of the pair. A buffer
// larger than this is released after its file: the bound lets the files of a large help project
// (a few MB each) share two buffers, while a very large file does not hold its memory after the
// run, when fresh memory on large pages costs little beside reading and writing such a file.
constexpr std::size_t kKeptContentBytes = std::size_t{64} << 20;

struct ContentTag;
std::string& ContentBuffer() { return PerThread<std::string, ContentTag>(); }

// Releases the buffer when it is too large to keep, also when the repair fails.
class ContentRelease {
 public:
  ContentRelease() = default;
  ContentRelease(const ContentRelease&) = delete;
  ContentRelease& operator=(const ContentRelease&) = delete;
  ~ContentRelease() {
    std::string& content = ContentBuffer();
    if (content.capacity() > kKeptContentBytes) content = std::string();
  }
};

// The pieces of a whole file's new content (ReplacementPieces), kept per thread with their room.
struct PiecesTag;
std::vector<std::string_view>& Pieces() { return PerThread<std::vector<std::string_view>, PiecesTag>(); }

// Pieces are written as they are while the occurrences leave runs of this many bytes between them
// on average (a few pieces more are always taken); a text with more occurrences is put together,
// which costs less than writing so many small pieces.
constexpr std::size_t kBytesPerPiece = 512;
constexpr std::size_t kFewPieces = 64;

Counts CountedBy(const PassCounter& counter, int64_t occurrences) {
  return counter.counts(static_cast<int32_t>(occurrences));
}

// The occurrences, marks and footnotes of the "passes"-th repair of the large file at "path" (stamped
// "stamp") after "passes" repairs before it, counted in pieces: the file goes through a chain of
// replacers, one per repair, each fed the output of the one before. A repair that finds nothing
// leaves the content as it is, so the chain ends there; it is made longer only for files whose
// marks stand several deep ("\*\*\*\footnote").
// The picture references of the content go to "pictures".
Counts CountInPieces(const std::string& path, const files::FileStamp& stamp, int passes, PictureScanner& pictures) {
  if (passes == 0) {
    PassCounter counter(&pictures);
    CountingStream counting(counter);
    ReplacerFilter replacer(counting.get());
    files::ReadThrough(path, stamp, replacer);
    return CountedBy(counter, counting.get().replaced());
  }
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(passes) + 1, 4);
  for (;;) {
    // The first stage is this thread's replacer, which also finds the pictures; the others are made
    // for this file.
    std::vector<std::unique_ptr<StreamReplacer>> later;
    std::vector<PassCounter> counters;
    counters.reserve(length);
    counters.emplace_back(&pictures);
    for (std::size_t i = 1; i < length; ++i) {
      counters.emplace_back();
      later.push_back(std::make_unique<StreamReplacer>(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true));
      later.back()->Count(&counters[i]);
    }
    CountingStream counting(counters[0]);
    std::vector<std::string> outputs(length);
    // Passes "piece", the output of stage "stage", on to the stages after it.
    auto onward = [&](auto& self, std::size_t stage, const std::string& piece, bool finish) -> void {
      if (stage + 1 >= length) return;
      std::string& out = outputs[stage + 1];
      out.clear();
      later[stage]->Feed(piece, out);
      if (finish) later[stage]->Finish(out);
      self(self, stage + 1, out, finish);
    };
    ReplacerFilter replacer(counting.get());
    files::ReadThrough(path, stamp, replacer, [&](const std::string& piece) { onward(onward, 0, piece, false); });
    onward(onward, 0, std::string(), true);
    std::vector<int64_t> counts = {counting.get().replaced()};
    for (const auto& stage : later) counts.push_back(stage->replaced());
    for (std::size_t stage = 0; stage < length; ++stage) {
      if (counts[stage] == 0 && stage <= static_cast<std::size_t>(passes)) return CountedBy(counters[stage], 0);
    }
    if (length == static_cast<std::size_t>(passes) + 1) return CountedBy(counters.back(), counts.back());
    length = std::min<std::size_t>(2 * length, static_cast<std::size_t>(passes) + 1);
  }
}

// True when the repair of a file inspected so writes no new file: it finds nothing to repair, and
// the file is its own backup or has one already (Rewrite::Keep then only touches it).
bool LeftInPlace(const InspectResult& inspected) {
  return inspected.counts.occurrences == 0 &&
         (inspected.backup == BackupOutcome::InPlace || inspected.backup == BackupOutcome::Kept ||
          inspected.backup == BackupOutcome::MadeEarlier ||
          inspected.backup == BackupOutcome::SharedName);
}

// RepairFile's four paths: an entry the plan leaves as it is; a file read in pieces; a file read
// whole that has occurrences, written from the pieces of the old content between them; and the
// other files read whole (clean ones, and those with too many occurrences to write piece by piece),
// written as one content or kept. Each fills "result"; a path that leaves the file unwritten sets
// result.written to false, and the others return what the rewrite reports.

// A backup of a listed file, or a link to a listed file: left as it is.
RepairResult LeaveAsItIs(const RepairPlan& plan, const PlannedFile& planned) {
  RepairResult result;
  result.path = planned.path;
  result.backupPath = planned.backupPath;
  if (planned.backupOf != kNoEntry) result.backupOf = plan[planned.backupOf].path;
  if (planned.linkTo != kNoEntry) result.linkTo = plan[planned.linkTo].path;
  result.written = false;
  return result;
}

// The counts of a large file, made on a thread of their own while this thread writes its new
// content through "inner": that thread reads the file once more through "reader", through a
// replacer of its own that counts as this thread's would. It is waited for once the last piece is
// taken (Finish), before anything of the rewrite is made final, so that its failure (a read error)
// fails the rewrite, which then leaves the files as they were; it is stopped when the rewrite fails
// before that.
class CountedBeside final : public files::PieceFilter {
 public:
  CountedBeside(const std::string& path, StreamReplacer& inner, files::SideReader reader, std::uint64_t size,
                PictureScanner& pictures)
      : path_(path),
        inner_(inner),
        outer_(inner),
        counter_(&pictures),
        replacer_(kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true) {
    replacer_.Count(&counter_);
    replacer_.Restart();
    thread_ = std::thread([this, reader = std::move(reader), size]() mutable { Count(reader, size); });
  }
  CountedBeside(const CountedBeside&) = delete;
  CountedBeside& operator=(const CountedBeside&) = delete;
  ~CountedBeside() override {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }

  void Restart() override { outer_.Restart(); }
  std::span<char> Room() override { return outer_.Room(); }
  void Take(std::size_t size, std::vector<std::string_view>& out) override { outer_.Take(size, out); }
  void Finish(std::vector<std::string_view>& out) override {
    outer_.Finish(out);
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    // The other thread read other bytes than this one: the file changed meanwhile.
    if (replaced_ != inner_.replaced()) throw Error::Changed(path_);
  }

  // Once Finish has returned: the counts, with the occurrences this thread replaced.
  Counts counts() const { return CountedBy(counter_, inner_.replaced()); }

 private:
  void Count(files::SideReader& reader, std::uint64_t size) {
    try {
      std::vector<std::string_view> views;
      for (std::uint64_t offset = 0; offset < size;) {
        if (stop_.load(std::memory_order_relaxed)) return;
        const std::span<char> room = replacer_.Room();
        const std::size_t got = reader.ReadSome(offset, room);
        offset += got;
        views.clear();
        replacer_.Take(got, views);
      }
      views.clear();
      replacer_.Finish(views);
      replaced_ = replacer_.replaced();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }

  const std::string& path_;
  StreamReplacer& inner_;
  ReplacerFilter outer_;
  PassCounter counter_;
  StreamReplacer replacer_;
  int64_t replaced_ = -1;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: it starts once the rest is made
};

// A file larger than kWholeBytes, opened in "file" with the stamp "stamp": its new content is
// streamed through this thread's replacer.
files::WriteResult RepairInPieces(files::Rewrite& file, const PlannedFile& planned, const std::string& backupPath,
                                  const files::FileStamp& stamp, const RepairOptions& options, RepairResult& result) {
  // Where the file could keep its bytes (it has its backup already), the occurrences are counted
  // first: a file without any then keeps them, with a new time, instead of being written anew.
  PictureScanner pictures;
  const bool readTwice = options.skipClean || backupPath.empty() || !planned.backupAbsent;
  // A first repair of a large file, with a processor to spare: the counts are made beside it.
  if (!readTwice && options.countBesideFrom != 0 && static_cast<std::uint64_t>(stamp.size) >= options.countBesideFrom) {
    std::optional<CountedBeside> beside;
    if (std::optional<files::SideReader> reader = file.ReadBeside()) {
      try {
        beside.emplace(result.path, Stream(), std::move(*reader), static_cast<std::uint64_t>(stamp.size), pictures);
      } catch (const std::system_error&) {
        // No thread to be had: counted as it is written.
      }
    }
    if (beside) {
      files::WriteResult written = file.ReplaceFiltered(backupPath, *beside);
      result.pictures = pictures.names();
      result.counts = beside->counts();
      return written;
    }
  }
  PassCounter counter(&pictures);
  CountingStream counting(counter);
  StreamReplacer& stream = counting.get();
  ReplacerFilter filter(stream);
  bool unchanged = false;
  std::string cause;
  files::FileId id;
  if (options.skipClean || backupPath.empty() ||
      (!planned.backupAbsent && files::ProbeBackup(backupPath, cause, id) == BackupOutcome::Kept &&
       !(id == stamp.id))) {
    file.ReadThrough(filter);
    unchanged = stream.replaced() == 0;
    if (unchanged && options.skipClean) {
      result.pictures = pictures.names();
      result.counts = CountedBy(counter, 0);
      result.written = false;
      return {};
    }
  }
  files::WriteResult written =
      unchanged ? file.KeepFiltered(backupPath, filter) : file.ReplaceFiltered(backupPath, filter);
  result.pictures = pictures.names();
  result.counts = CountedBy(counter, stream.replaced());
  return written;
}

// A file read whole into "content" that is clean ("found" 0), or has more occurrences than are
// written piece by piece ("found" -1): put together as a whole, or, clean, kept (left as it is with
// "skipClean").
files::WriteResult RepairWhole(files::Rewrite& file, const PlannedFile& planned, const std::string& backupPath,
                               std::string& content, int32_t found, const RepairOptions& options,
                               RepairResult& result) {
  if (found == 0 && options.skipClean) {
    result.written = false;
    return {};
  }
  if (found < 0) {
    result.counts.occurrences = ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true);
  }
  const std::string_view whole(content);
  // Without a backup the file is written anew all the same: Keep would only look at B first.
  return result.counts.occurrences == 0 && !planned.backupAbsent ? file.Keep(backupPath, {&whole, 1})
                                                                 : file.Replace(backupPath, {&whole, 1});
}

// A file of at most kWholeBytes, read whole into "content": with occurrences, the new content is
// written from the pieces of the old between them, without being put together in memory first;
// otherwise RepairWhole.
files::WriteResult RepairRead(files::Rewrite& file, const PlannedFile& planned, const std::string& backupPath,
                              std::string& content, const RepairOptions& options, RepairResult& result) {
  std::vector<std::string_view>& pieces = Pieces();
  const std::size_t most = content.size() / kBytesPerPiece + kFewPieces;
  PictureScanner pictures;
  PassCounter counter(&pictures);
  const int32_t found = ReplacementPieces(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true,
                                          most, pieces, &counter);
  result.pictures = pictures.names();
  result.counts = CountedBy(counter, 0);
  files::WriteResult written;
  if (found > 0) {
    result.counts.occurrences = found;
    written = file.Replace(backupPath, pieces);
  } else {
    written = RepairWhole(file, planned, backupPath, content, found, options, result);
  }
  pieces.clear();
  return written;
}

}  // namespace

RepairResult RepairFile(const RepairPlan& plan, std::size_t index, const RepairOptions& options) {
  const PlannedFile& planned = plan[index];
  ThrowUnlessFound(planned);
  const ContentRelease release;
  if (planned.left()) return LeaveAsItIs(plan, planned);
  RepairResult result;
  result.path = planned.path;
  std::string& content = ContentBuffer();
  files::FileStamp stamp;
  files::Rewrite file;
  Read(file, result.path, content, stamp, /*forReading=*/false);
  result.backupPath = planned.backupPath;
  const std::string backupPath = OwnBackupPath(planned);
  files::WriteResult written = ReadInPieces(stamp) ? RepairInPieces(file, planned, backupPath, stamp, options, result)
                                                   : RepairRead(file, planned, backupPath, content, options, result);
  if (!result.written) return result;
  if (backupPath.empty() && !planned.inPlace) {
    // The backup name is another file's: what bears it now, as --check predicts it.
    files::FileId id;
    result.backup = files::ProbeBackup(planned.backupPath, result.backupCause, id);
  } else {
    result.backup = written.backup;
    result.backupCause = std::move(written.cause);
  }
  Settle(plan, planned, result.backup, result.backupCause);
  return result;
}

InspectResult InspectFile(const RepairPlan& plan, std::size_t index, const RepairOptions& options) {
  const PlannedFile& planned = plan[index];
  ThrowUnlessFound(planned);
  InspectResult result;
  result.path = planned.path;
  if (planned.left()) {
    result.backupPath = planned.backupPath;
    if (planned.backupOf != kNoEntry) result.backupOf = plan[planned.backupOf].path;
    if (planned.linkTo != kNoEntry) result.linkTo = plan[planned.linkTo].path;
    return result;
  }
  const ContentRelease release;
  std::string& content = ContentBuffer();
  files::FileStamp stamp;
  // The file is opened as the repair opens it, so that one it may read but not write is known; the
  // repair refuses such a file where it would write it.
  std::exception_ptr writeRefused;
  {
    files::Rewrite file;
    const bool own = planned.readFrom == planned.path;
    Read(file, planned.readFrom, content, stamp, /*forReading=*/!own);
    if (own) {
      try {
        file.RequireWritable();
      } catch (const Error&) {
        writeRefused = std::current_exception();
      }
    }
  }
  const int passes = planned.passes;
  if (ReadInPieces(stamp)) {
    PictureScanner pictures;
    result.counts = CountInPieces(planned.readFrom, stamp, passes, pictures);
    result.pictures = pictures.names();
  } else {
    // The earlier repairs of the run first; once one finds nothing the content stays as it is, and
    // the topic footnotes that pass counted are those of the last repair.
    // The first pass also finds the pictures, which no repair changes.
    PictureScanner pictures;
    PassCounter first(&pictures);
    PassCounter later;
    PassCounter* last = nullptr;  // the counter of the last pass
    auto pass = [&] {
      last = last == nullptr ? &first : &later;
      return ReplaceAll(content, kFootnotePattern, kFootnoteReplacement, /*ignoreCase=*/true, last);
    };
    int32_t found = 1;
    for (int done = 0; done < passes && found > 0; ++done) found = pass();
    const int32_t occurrences = found > 0 ? pass() : 0;
    result.counts = last->counts(occurrences);
    result.pictures = pictures.names();
  }
  result.backupPath = planned.backupPath;
  if (planned.inPlace) {
    result.backup = BackupOutcome::InPlace;
  } else {
    files::FileId id;
    result.backup = planned.backupAbsent ? BackupOutcome::Made
                                         : files::ProbeBackup(result.backupPath, result.backupCause, id);
    // B is listed before its file: that entry's repair replaces it with a regular file, unless it
    // leaves the file in place.
    if (planned.backupReplacer != kNoEntry && result.backup != BackupOutcome::Kept &&
        !LeftInPlace(InspectFile(plan, planned.backupReplacer))) {
      result.backup = BackupOutcome::Kept;
      result.backupCause.clear();
    }
    Settle(plan, planned, result.backup, result.backupCause);
  }
  if (writeRefused && !(options.skipClean && result.counts.occurrences == 0)) std::rethrow_exception(writeRefused);
  // A file written anew needs a temporary name beside it, which may be too long where the file's is not.
  if (!LeftInPlace(result)) files::CheckRewriteNames(result.path);
  return result;
}

}  // namespace quenlow
