// The file layer's policy, the same on every system: reading, the rewrite transaction (rewrite.h) and
// the names of temporary files that the cleanup at the end of a run removes. Every call to the system
// is a primitive of the port (engine/base/port.h).
#include "engine/files/file_io.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/large_pages.h"
#include "engine/base/port.h"
#include "engine/files/path_text.h"
#include "engine/files/rewrite.h"

namespace quenlow::files {
namespace {

using seam::Status;

constexpr char kTooLarge[] = "files of 2 GiB or more are not supported";

// Throws the file layer's failure of "kind" (CannotOpen, CannotCreate, ReadError, WriteError or
// Changed) for the file at "path".
[[noreturn]] void Fail(ErrorKind kind, const std::string& path, std::string cause) {
  switch (kind) {
    case ErrorKind::CannotOpen: throw Error::CannotOpen(path, std::move(cause));
    case ErrorKind::CannotCreate: throw Error::CannotCreate(path, std::move(cause));
    case ErrorKind::ReadError: throw Error::ReadError(std::move(cause));
    case ErrorKind::WriteError: throw Error::WriteError(std::move(cause));
    case ErrorKind::Changed: throw Error::Changed(path, std::move(cause));
    case ErrorKind::OutOfMemory:
    case ErrorKind::Other: break;
  }
  throw Error(ErrorKindName(kind).data(), std::move(cause));
}

// Throws for the failed step "status" a failure of "kind"; an entry that another file took the
// place of is always reported as changed.
[[noreturn]] void Fail(ErrorKind kind, const std::string& path, const Status& status) {
  if (status.kind == Status::kChanged) Fail(ErrorKind::Changed, path, seam::Reason(status));
  Fail(kind, path, seam::Reason(status));
}

void Check(const Status& status, ErrorKind kind, const std::string& path) {
  if (!status.ok()) Fail(kind, path, status);
}

std::size_t TotalSize(std::span<const std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  return size;
}

// --- The names of temporary files, for the cleanup at the end of a run ---------------------------

// The named files of the rewrites that are going on, in every thread: the new contents and the
// copies made for backups. A slot is claimed, filled, and only then marked as holding a name, so
// that the cleanup never removes a name that is not a rewrite's own; it is read from a signal
// handler (POSIX) or a console handler's thread (Windows), and so is made of lock-free atomics and
// plain bytes only.
constexpr std::size_t kPendingSlots = 1024;  // two names for each of the jobs quenlow-cli may run
constexpr std::size_t kPendingPath = 4096;
enum : int { kFree, kFilling, kHeld };
// Apart, so that the names' memory (4 MiB, never touched until a name is kept) is not written when
// the process starts, as an array of structures with atomic members may be.
std::atomic<int> pendingState[kPendingSlots];
char pendingPath[kPendingSlots][kPendingPath];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the cleanup reads these from a signal handler");

// How many threads are between making a named file and recording its name, and whether the cleanup
// has begun: the cleanup waits for the first to reach 0 before it removes what is recorded, and no
// thread begins making a name once it has begun (the process is ending).
std::atomic<int> namingNow{0};
std::atomic<bool> ending{false};

constexpr std::size_t kNoSlot = kPendingSlots;

// Records "name" for the cleanup; returns its slot, or kNoSlot when the name is too long to keep
// (the system would not have made it) or every slot is taken (the name is then not removed by the
// cleanup, only by the rewrite itself).
std::size_t Remember(const std::string& name) {
  if (name.size() >= kPendingPath) return kNoSlot;
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    if (pendingState[i].compare_exchange_strong(expected, kFilling)) {
      std::memcpy(pendingPath[i], name.c_str(), name.size() + 1);
      pendingState[i].store(kHeld);  // the name is whole before the mark, for any thread
      return i;
    }
  }
  return kNoSlot;
}

void Forget(std::size_t& slot) {
  if (slot != kNoSlot) pendingState[slot].store(kFree);
  slot = kNoSlot;
}

// The cleanup of RemoveTemporaryFilesOnSignals: safe in a signal handler.
void RemovePending() {
  ending.store(true);
  while (namingNow.load() != 0) {
  }
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    if (pendingState[i].load() == kHeld) seam::RemoveNow(pendingPath[i]);
  }
}

// Holds the ending events off while a named file is made and its name recorded: in this thread, and
// for the names it makes, in every other (a cleanup begun meanwhile waits for the name). Once the
// cleanup has begun, no name is made any more: the thread waits for the end of the process.
class Naming {
 public:
  Naming() {
    namingNow.fetch_add(1);
    if (ending.load()) {
      namingNow.fetch_sub(1);
      seam::WaitForTheEnd();
    }
  }
  Naming(const Naming&) = delete;
  Naming& operator=(const Naming&) = delete;
  ~Naming() { namingNow.fetch_sub(1); }

 private:
  seam::EndingsHeld held_;  // made before the count, undone after it
};

// A temporary file of a rewrite, named or not yet, and removed with its name unless Keep is called.
struct Temporary {
  seam::File file;
  std::string name;  // empty while the file has none
  std::size_t slot = kNoSlot;

  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() { Discard(); }

  void Discard() {
    file.Close();
    if (name.empty()) return;
    seam::Remove(name);
    Forget(slot);
    name.clear();
  }
  // The file's name now belongs to another entry (it was renamed): nothing to remove.
  void Keep() {
    Forget(slot);
    name.clear();
  }
};

// The names of temporary files: this prefix and six characters.
constexpr std::string_view kTemporaryPrefix = ".quenlow-";
constexpr std::size_t kTemporaryLetters = 6;
constexpr char kTemporaryTooLong[] = "the temporary file's name beside it is too long";

// A name for a new file in "folder": ".quenlow-" and six characters. Names are drawn from the
// process's number (taken once: a child of a fork that meets a name of its parent takes the next) and
// a counter, so that they do not repeat within a run.
std::string TemporaryName(const std::string& folder) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static std::atomic<std::uint64_t> counter{0};
  static const std::uint64_t process = seam::ProcessNumber();
  std::uint64_t bits = (process << 24) + counter.fetch_add(1, std::memory_order_relaxed);
  bits *= 0x9E3779B97F4A7C15ULL;  // spread consecutive numbers over all six characters
  std::string name = folder;
  name += kTemporaryPrefix;
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
    name += kDigits[bits % 36];
    bits /= 36;
  }
  return name;
}

// How many names are tried before giving up, as with mkstemp: a name that exists (left by another
// process) is skipped, and the bound ends the search in a folder full of such names.
constexpr int kNameAttempts = 100;

// Tries names in "folder" for "temporary" until "make" (a name) takes one; the name is recorded for
// the cleanup.
template <typename Make>
Status TakeName(const std::string& folder, Temporary& temporary, Make&& make) {
  Status status;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = TemporaryName(folder);
    const Naming naming;
    status = make(name);
    if (status.ok()) {
      temporary.name = name;
      temporary.slot = Remember(name);
      return status;
    }
    if (status.kind != Status::kExists) return status;
  }
  return status;
}

// Makes a new file in "folder" for the rewrite of a file with the information "info": without a name
// where the system can, so that a run that is killed while it writes leaves nothing behind; else
// under a name at once, recorded for the cleanup.
Status CreateTemporary(const std::string& folder, const seam::FileInfo& info, Temporary& temporary) {
  if (seam::CreateUnnamed(folder, info, temporary.file).ok()) return {};
  return TakeName(folder, temporary,
                  [&](const std::string& name) { return seam::CreateNamed(name, info, temporary.file); });
}

// Gives the temporary file a name in "folder", just before it is used, unless it has one.
Status NameTemporary(const std::string& folder, Temporary& temporary) {
  if (!temporary.name.empty()) return {};
  return TakeName(folder, temporary, [&](const std::string& name) { return seam::NameUnnamed(temporary.file, name); });
}

// Gives the new file "to" the access of the file "from" (information "info") that it is to replace or
// back up, or says why it cannot: a new file never has more access than the old one. Its permission
// bits, its access control list and its other extended attributes are kept, or the file is refused;
// its owner where the process may give files away (root), else the new file is the process's own, as
// a file an editor saves is; its group where the process may give it, else the file is refused unless
// the group may do no more than every other user.
Status KeepAccess(seam::File& from, const seam::FileInfo& info, seam::File& to) {
  seam::AccessCopy copy;
  if (const Status status = seam::CopyAttributes(from, info, to, copy); !status.ok()) return status;
  if (!copy.extended.ok()) return copy.extended;
  if (!copy.group.ok() && copy.groupGrantsMore) return copy.group;
  return {};
}

// The outcome for a backup that could not be made because of "status".
BackupOutcome BackupRefused(const Status& status, const std::string& backupPath, WriteResult& result) {
  if (status.kind == Status::kExists) return ProbeBackup(backupPath, result.cause, result.backupId);
  result.cause = seam::Reason(status);
  return status.kind == Status::kTooLong ? BackupOutcome::NameTooLong : BackupOutcome::NotMade;
}

[[noreturn]] void ContentOutOfMemory() {
  throw OutOfMemory(std::string(kContentOutOfMemory), seam::Reason(Status{Status::kNoMemory, 0}));
}

}  // namespace

std::string seam::Reason(const Status& status) {
  switch (status.kind) {
    case Status::kLocked: return "locked by another program";
    case Status::kNotRegular: return "not a regular file";
    case Status::kReadOnly: return "the file is read-only";
    case Status::kChanged: return "another program changed or replaced it";
    case Status::kEnded: return "the file ended before its size";
    default: return SystemText(status);
  }
}

// --- Opening and reading ---------------------------------------------------------------------------

bool Rewrite::OpenAs(const std::string& path, seam::Access access) {
  path_ = path;
  writeRefused_ = {};
  Status status = seam::OpenRegular(path, access, file_, info_);
  if (access == seam::Access::kUpdate &&
      (status.kind == Status::kReadOnly || status.kind == Status::kOther)) {
    // A file that may be read but not written (its permissions, the read-only attribute, a
    // read-only file system) is read all the same; its rewrite fails.
    writeRefused_ = status;
    status = seam::OpenRegular(path, seam::Access::kRead, file_, info_);
  }
  if (status.kind == Status::kMissing) return false;
  Check(status, ErrorKind::CannotOpen, path);
  if (info_.stamp.size > std::numeric_limits<std::int32_t>::max()) {
    file_.Close();
    throw OutOfMemory(std::string(kContentOutOfMemory), kTooLarge);
  }
  return true;
}

bool Rewrite::Open(const std::string& path) { return OpenAs(path, seam::Access::kUpdate); }

bool Rewrite::OpenForReading(const std::string& path) {
  const bool opened = OpenAs(path, seam::Access::kRead);
  writeRefused_ = Status{Status::kReadOnly, 0};
  return opened;
}

void Rewrite::Resume(const std::string& path, const FileStamp& read) {
  path_ = path;
  writeRefused_ = {};
  Check(seam::OpenRegular(path, seam::Access::kUpdate, file_, info_), ErrorKind::CannotCreate, path);
  if (info_.stamp != read) Fail(ErrorKind::Changed, path, Status{Status::kChanged, 0});
}

void Rewrite::ReadWhole(std::string& content) {
  const auto size = static_cast<std::size_t>(info_.stamp.size);
  // The content goes into the buffer "content" already has when it is large enough: memory that is
  // mapped already costs no page faults, and only the bytes beyond its current length are
  // zero-filled before the read overwrites them. A fresh buffer for a large file gets large pages.
  std::string bytes;
  try {
    if (content.capacity() >= size) {
      bytes.swap(content);
    } else {
      bytes.reserve(KeptBufferCapacity(size));
      AdviseLargePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    ContentOutOfMemory();
  }
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    const Status status = seam::ReadAt(file_, done, bytes.data() + done, size - done, got);
    if (!status.ok()) Fail(ErrorKind::ReadError, path_, status);
    if (got == 0) Fail(ErrorKind::ReadError, path_, Status{Status::kEnded, 0});
    done += got;
  }
  content.swap(bytes);
}

namespace {

// Reads the bytes of "file" (of "size" bytes, at "path") from "offset" into "into": Rewrite::ReadSome.
std::size_t ReadSomeOf(seam::File& file, const std::string& path, std::uint64_t size, std::uint64_t offset,
                       std::span<char> into) {
  if (offset >= size) return 0;
  const std::size_t want = size - offset < into.size() ? static_cast<std::size_t>(size - offset) : into.size();
  std::size_t done = 0;
  while (done < want) {
    std::size_t got = 0;
    const Status status = seam::ReadAt(file, offset + done, into.data() + done, want - done, got);
    if (!status.ok()) Fail(ErrorKind::ReadError, path, status);
    if (got == 0) Fail(ErrorKind::ReadError, path, Status{Status::kEnded, 0});
    done += got;
  }
  return done;
}

}  // namespace

std::size_t Rewrite::ReadSome(std::uint64_t offset, std::span<char> into) {
  return ReadSomeOf(file_, path_, static_cast<std::uint64_t>(info_.stamp.size), offset, into);
}

std::optional<SideReader> Rewrite::ReadBeside() {
  SideReader reader;
  if (!seam::Duplicate(file_, reader.file_).ok()) return std::nullopt;
  reader.path_ = path_;
  reader.size_ = static_cast<std::uint64_t>(info_.stamp.size);
  return reader;
}

std::size_t SideReader::ReadSome(std::uint64_t offset, std::span<char> into) {
  return ReadSomeOf(file_, path_, size_, offset, into);
}

void Rewrite::Pump(PieceFilter& filter, const std::function<void(std::span<const std::string_view>, bool last)>& put) {
  filter.Restart();
  std::vector<std::string_view> out;
  const auto size = static_cast<std::uint64_t>(info_.stamp.size);
  for (std::uint64_t offset = 0; offset < size;) {
    // The room stays where it is from piece to piece: the filter keeps what it carries before it.
    const std::span<char> room = filter.Room();
    const std::size_t want = size - offset < room.size() ? static_cast<std::size_t>(size - offset) : room.size();
    std::size_t got = 0;
    const Status status = seam::ReadAt(file_, offset, room.data(), want, got);
    if (!status.ok()) Fail(ErrorKind::ReadError, path_, status);
    if (got == 0) Fail(ErrorKind::ReadError, path_, Status{Status::kEnded, 0});
    offset += got;
    out.clear();
    filter.Take(got, out);
    if (offset == size) break;  // the rest goes with the last piece, in the same write
    put(out, false);
  }
  filter.Finish(out);
  put(out, true);
}

void Rewrite::ReadThrough(PieceFilter& filter, const std::function<void(const std::string&)>& output) {
  std::string joined;
  Pump(filter, [&](std::span<const std::string_view> pieces, bool) {
    if (!output) return;
    joined.clear();
    for (const std::string_view piece : pieces) joined += piece;
    output(joined);
  });
}

// --- The rewrite -----------------------------------------------------------------------------------

void Rewrite::RequireWritable() {
  if (!writeRefused_.ok()) {
    file_.Close();
    Fail(ErrorKind::CannotCreate, path_, writeRefused_);
  }
}

WriteResult Rewrite::Replace(const std::string& backupPath, std::span<const std::string_view> content) {
  RequireWritable();
  return Write(backupPath, content, nullptr);
}

WriteResult Rewrite::ReplaceFiltered(const std::string& backupPath, PieceFilter& filter) {
  RequireWritable();
  return Write(backupPath, {}, &filter);
}

WriteResult Rewrite::Keep(const std::string& backupPath, std::span<const std::string_view> content) {
  return KeepOrWrite(backupPath, content, nullptr);
}

WriteResult Rewrite::KeepFiltered(const std::string& backupPath, PieceFilter& filter) {
  return KeepOrWrite(backupPath, {}, &filter);
}

WriteResult Rewrite::KeepOrWrite(const std::string& backupPath, std::span<const std::string_view> content,
                                 PieceFilter* filter) {
  RequireWritable();
  if (filter != nullptr || static_cast<std::int64_t>(TotalSize(content)) == info_.stamp.size) {
    // The bytes it would write are those already there, so none is written: the file, open, locked
    // and as its stamp says, is only given the modification time a rewrite would have given it. A
    // program that ignores the locks and saves the file meanwhile keeps what it saved.
    WriteResult result;
    bool kept = true;
    if (!backupPath.empty()) {
      FileId id;
      kept = ProbeBackup(backupPath, result.cause, id) == BackupOutcome::Kept && id != info_.stamp.id;
      result = WriteResult{BackupOutcome::Kept, {}, id};
    }
    if (kept) {
      Check(seam::Touch(file_), ErrorKind::CannotCreate, path_);
      Check(file_.Close(), ErrorKind::WriteError, path_);
      return result;
    }
  }
  // A file that is one with its backup (P and B are kept apart) or has none yet is rewritten.
  return Write(backupPath, content, filter);
}

WriteResult Rewrite::Write(const std::string& backupPath, std::span<const std::string_view> content,
                           PieceFilter* filter) {
  // From here on names are made beside the file: a name too long is refused before anything is made.
  CheckRewriteNames(path_);
  const std::string folder = NativeFolder(path_);
  const FileStamp& read = info_.stamp;

  // A failure leaves the files as they were: the files go first (a backup that names the open file
  // cannot be removed on Windows while the file is open without sharing), then the new file and a
  // backup made here (a link names the file that is left untouched; a copy is this rewrite's own).
  WriteResult result;
  Temporary out;
  bool backupMade = false;
  struct Rollback {
    seam::File& target;
    Temporary& out;
    const std::string& backupPath;
    bool& backupMade;
    bool done = false;
    ~Rollback() {
      if (done) return;
      out.file.Close();
      target.Close();
      out.Discard();
      if (backupMade) seam::Remove(backupPath);
    }
  } rollback{file_, out, backupPath, backupMade};

  // What may be refused comes before what cannot be undone: a backup link to a file of another user
  // in a sticky folder cannot be removed again, so a file whose name this process may not replace
  // (the rename at the end) is refused before anything is made, and a backup link that it could not
  // remove is made as a copy of its own instead.
  Status removable;
  Check(seam::MayRemove(path_, backupPath, info_.owner, removable), ErrorKind::CannotCreate, path_);
  if (!backupPath.empty()) {
    if (!removable.ok() && removable.kind != Status::kNotPermitted) Fail(ErrorKind::CannotCreate, path_, removable);
    const Status linked = removable.ok() ? seam::Link(file_, path_, backupPath, read) : Status{Status::kLinksRefused, 0};
    if (linked.ok()) {
      result.backup = BackupOutcome::Made;
      result.backupId = read.id;
      backupMade = true;
    } else if (linked.kind == Status::kLinksRefused) {
      backupMade = CopyForBackup(backupPath, folder, result);
    } else if (linked.kind == Status::kChanged || linked.kind == Status::kBroken) {
      Fail(ErrorKind::CannotCreate, path_, linked);
    } else {
      result.backup = BackupRefused(linked, backupPath, result);
    }
  }

  Check(CreateTemporary(folder, info_, out), ErrorKind::CannotCreate, path_);
  // What the old file has of its own beyond its content goes to the new one.
  Check(KeepAccess(file_, info_, out.file), ErrorKind::CannotCreate, path_);
  if (filter == nullptr) {
    seam::Reserve(out.file, TotalSize(content));
    Check(seam::WritePieces(out.file, content), ErrorKind::WriteError, path_);
  } else {
    // A filter's new content is at most as long as the old (the repair's replacement is the
    // shorter). Before the first write, the new length is reserved where the file was read in one
    // piece, else the old size, and what is left of it given back once the length is known.
    bool first = true;
    seam::Reservation reserved = seam::Reservation::kNone;
    std::uint64_t size = 0;
    std::uint64_t length = 0;
    Pump(*filter, [&](std::span<const std::string_view> pieces, bool last) {
      if (first) {
        first = false;
        size = last ? TotalSize(pieces) : static_cast<std::uint64_t>(read.size);
        reserved = seam::Reserve(out.file, size);
      }
      Check(seam::WritePieces(out.file, pieces), ErrorKind::WriteError, path_);
      length += TotalSize(pieces);
    });
    Check(seam::Trim(out.file, length, reserved, size, info_.blockSize), ErrorKind::WriteError, path_);
  }
  // Without a new backup the new file replaces the only copy of the content: it must be on disk
  // before its name takes the old file's place.
  if (result.backup != BackupOutcome::Made) Check(seam::Flush(out.file), ErrorKind::WriteError, path_);
  Check(NameTemporary(folder, out), ErrorKind::CannotCreate, path_);
  Check(out.file.Close(), ErrorKind::WriteError, path_);

  // The last check: the file at "path" is still the one that was read, as it was read. A program
  // that ignores the locks and wrote to it meanwhile keeps what it wrote.
  Check(seam::ReleaseForReplace(file_, path_, read), ErrorKind::CannotCreate, path_);
  Check(seam::Replace(out.name, path_), ErrorKind::CannotCreate, path_);
  out.Keep();
  file_.Close();
  rollback.done = true;
  return result;
}

// Makes the backup as a copy, where the file system refuses a link: the content, the permission bits
// (attributes) and the times go to a new file, which is flushed to disk, named "backupPath" only when
// no entry of that name exists, and made durable with a flush of the folder, so that the backup is
// whole before anything else changes. The copy is made under a temporary name, so that no partial
// copy ever bears the backup's name. Sets "result" and returns true when the backup was made; returns
// false with "result" saying why not when an entry appeared at "backupPath". Throws on a failure of
// the copy, having removed it.
bool Rewrite::CopyForBackup(const std::string& backupPath, const std::string& folder, WriteResult& result) {
  Temporary copy;
  Check(CreateTemporary(folder, info_, copy), ErrorKind::CannotCreate, path_);
  Check(KeepAccess(file_, info_, copy.file), ErrorKind::CannotCreate, path_);
  std::vector<char> buffer;
  try {
    buffer.resize(std::size_t{1} << 20);
  } catch (const std::bad_alloc&) {
    throw OutOfMemory(std::string(kOutOfMemory));
  }
  const auto size = static_cast<std::uint64_t>(info_.stamp.size);
  for (std::uint64_t offset = 0; offset < size;) {
    const std::size_t want = size - offset < buffer.size() ? static_cast<std::size_t>(size - offset) : buffer.size();
    std::size_t got = 0;
    const Status status = seam::ReadAt(file_, offset, buffer.data(), want, got);
    if (!status.ok()) Fail(ErrorKind::ReadError, path_, status);
    if (got == 0) Fail(ErrorKind::ReadError, path_, Status{Status::kEnded, 0});
    Check(seam::WriteAll(copy.file, buffer.data(), got), ErrorKind::WriteError, path_);
    offset += got;
  }
  Check(seam::CopyTimes(info_, copy.file), ErrorKind::CannotCreate, path_);
  Check(seam::Flush(copy.file), ErrorKind::WriteError, path_);
  // The backup's identity, for the plan of the run; a system that cannot say leaves it unknown.
  seam::FileInfo made;
  if (!seam::Identify(copy.file, made).ok()) made = seam::FileInfo{};
  Check(NameTemporary(folder, copy), ErrorKind::CannotCreate, path_);
  Check(copy.file.Close(), ErrorKind::WriteError, path_);
  if (const Status renamed = seam::RenameNoReplace(copy.name, backupPath); !renamed.ok()) {
    if (renamed.kind != Status::kExists && renamed.kind != Status::kTooLong) Fail(ErrorKind::CannotCreate, path_, renamed);
    result.backup = BackupRefused(renamed, backupPath, result);
    return false;  // the copy goes with "copy"
  }
  copy.Keep();
  if (const Status flushed = seam::FlushFolder(folder); !flushed.ok()) {
    seam::Remove(backupPath);
    Fail(flushed.kind == Status::kBroken ? ErrorKind::CannotCreate : ErrorKind::WriteError, path_, flushed);
  }
  result.backup = BackupOutcome::Made;
  result.backupId = made.stamp.id;
  return true;
}

// --- The operations on a path ---------------------------------------------------------------------

bool ReadFile(const std::string& path, std::string& content, FileStamp* stamp) {
  Rewrite file;
  if (!file.OpenForReading(path)) return false;
  file.ReadWhole(content);
  if (stamp != nullptr) *stamp = file.stamp();
  return true;
}

void ReadThrough(const std::string& path, const FileStamp& read, PieceFilter& filter,
                 const std::function<void(const std::string&)>& output) {
  Rewrite file;
  if (!file.OpenForReading(path)) Fail(ErrorKind::CannotOpen, path, Status{Status::kMissing, 0});
  if (file.stamp() != read) Fail(ErrorKind::Changed, path, Status{Status::kChanged, 0});
  file.ReadThrough(filter, output);
}

void CheckRewriteNames(const std::string& path) {
  // The temporary file's name is as long as any that TemporaryName makes.
  std::string temporary = NativeFolder(path);
  temporary += kTemporaryPrefix;
  temporary.append(kTemporaryLetters, 'x');
  if (!seam::NameFits(temporary)) Fail(ErrorKind::CannotCreate, path, kTemporaryTooLong);
}

void RemoveTemporaryFilesOnSignals() { seam::InstallEndingHandler(&RemovePending); }

}  // namespace quenlow::files
