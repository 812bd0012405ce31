// quenlow-guaranteed-floor: the repair with the guarantees quenlow-cli gives, done with the fewest
// system calls, as the yardstick of bench/compare.sh's "× floor" column.
//
//   quenlow-guaranteed-floor [--threads N] FILE.rtf...
//
// For each file, every call relative to one descriptor of its folder, opened once per run:
//   fstatat     the entry is looked at (its link followed, as quenlow-cli follows it) and what is
//               no regular file is refused before any open;
//   openat      open for reading and writing, O_NONBLOCK and O_NOCTTY;
//   fstat       the file opened is the one looked at (device and inode);
//   flock, fcntl the locks quenlow-cli takes: an exclusive flock and a write record lock of the
//               whole file owned by the open file description (F_OFD_SETLK), neither waiting;
//   read        the content, through one 256 KiB buffer per thread (a smaller file in one read);
//   linkat      the backup (the name with ".rtk" for its extension) as a link of the open file,
//               with AT_EMPTY_PATH, or through /proc/self/fd where the kernel refuses that;
//   openat      the new file without a name (O_TMPFILE), with the old file's permission bits;
//   fallocate   its blocks, before the write: the new size where the file is read in one piece,
//               else the old size without changing the file's length (FALLOC_FL_KEEP_SIZE), so
//               that no trim is needed (the new content is never longer);
//   writev      the runs between the occurrences and the replacements (put together first where
//               they are a few bytes long on average);
//   fdatasync   only where no new backup holds the old content (a backup of that name was there);
//   linkat      the new file's temporary name (".quenlow-floor-" and a number), just before use;
//   close       the new file;
//   fstat, fstatat  the change checks: the open file still has the size and modification time it
//               was read with, and the name still leads to it;
//   renameat    the new file over the old;
//   close       the old file.
// 16 calls for a file that takes one read and one writev. What quenlow-cli does beyond these (the
// extended attributes and access control lists, the sticky-folder rule, the report, the project) is
// not done here; a failure undoes what the file's repair made and ends the run. N threads take the
// files in turn (1 by default).
//
// Benchmark code only: nothing of the product uses it. Linux only (O_TMPFILE, F_OFD_SETLK).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "bench/floor_split.h"

namespace {

constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

[[noreturn]] void Fail(const std::string& what, int error) {
  std::fprintf(stderr, "quenlow-guaranteed-floor: %s: %s\n", what.c_str(), std::strerror(error));
  std::exit(1);
}

[[noreturn]] void Fail(const std::string& what) { Fail(what, errno); }

// Whether links of an open file are made with AT_EMPTY_PATH (Linux 6.10 and later let a process link
// a file it opened itself so) or through /proc/self/fd: found on the first link and kept for the run.
std::atomic<bool> throughProc{false};

// Links the open file "fd" as "name" in the folder "dir"; returns 0 or the errno.
int LinkOpenFile(int fd, int dir, const char* name) {
  if (!throughProc.load(std::memory_order_relaxed)) {
    if (linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EINVAL) return errno;
    throughProc.store(true, std::memory_order_relaxed);
  }
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc, dir, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

std::string BackupName(std::string_view leaf) {
  const std::size_t dot = leaf.rfind('.');
  return std::string(dot == std::string_view::npos ? leaf : leaf.substr(0, dot)) + ".rtk";
}

// The numbers of the temporary names: the process's number and a counter.
const long process = static_cast<long>(getpid());
std::atomic<std::uint64_t> nextName{0};

struct Buffers {
  std::string text;
  std::vector<iovec> pieces;
  std::string joined;  // the pieces put together, where they are short
};

// Where the runs between occurrences are short on average (a match every few bytes), one writev
// per few bytes costs more than a copy: the pieces are put together and written as one.
constexpr std::size_t kShortPiece = 64;

void JoinShortPieces(Buffers& buffers) {
  std::vector<iovec>& pieces = buffers.pieces;
  const std::size_t size = floor_split::TotalSize(pieces);
  if (pieces.size() < 2 || size / pieces.size() >= kShortPiece) return;
  if (buffers.joined.size() < size) buffers.joined.resize(size);
  char* at = buffers.joined.data();
  for (const iovec& piece : pieces) {
    std::memcpy(at, piece.iov_base, piece.iov_len);
    at += piece.iov_len;
  }
  pieces.assign(1, iovec{buffers.joined.data(), size});
}

struct Target {
  int dir;           // the descriptor of the file's folder
  std::string leaf;  // the file's name in it
  std::string shown; // the name as given, for messages
};

// What a failed repair has made so far, undone before the run ends.
struct Made {
  explicit Made(int folder) : dir(folder) {}

  int dir;
  int file = -1;
  int out = -1;
  std::string backup;
  std::string temporary;

  [[noreturn]] void Undo(const std::string& what, int error) {
    if (out >= 0) close(out);
    if (!temporary.empty()) unlinkat(dir, temporary.c_str(), 0);
    if (!backup.empty()) unlinkat(dir, backup.c_str(), 0);
    if (file >= 0) close(file);
    Fail(what, error);
  }
};

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void Repair(const Target& target, Buffers& buffers, mode_t umask, uid_t self, gid_t group) {
  const int dir = target.dir;
  const char* leaf = target.leaf.c_str();
  const std::string& name = target.shown;
  struct stat seen {};
  if (fstatat(dir, leaf, &seen, 0) != 0) Fail("cannot look at " + name);
  if (!S_ISREG(seen.st_mode)) Fail("cannot open " + name + " (not a regular file)", EINVAL);
  Made made(dir);
  made.file = openat(dir, leaf, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (made.file < 0) Fail("cannot open " + name);
  const int in = made.file;
  struct stat st {};
  if (fstat(in, &st) != 0) made.Undo("cannot stat " + name, errno);
  if (!SameFile(st, seen)) made.Undo("cannot open " + name + " (replaced meanwhile)", EAGAIN);
  if (flock(in, LOCK_EX | LOCK_NB) != 0) made.Undo("cannot lock " + name, errno);
  struct flock lock {};
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
  lock.l_type = F_WRLCK;
  if (fcntl(in, F_OFD_SETLK, &lock) != 0) made.Undo("cannot lock " + name, errno);

  // The first piece is read before anything is made, as quenlow-cli reads a small file whole first.
  // The carried bytes stand just before a fixed, aligned place where each piece is read.
  constexpr std::size_t kHead = 64;
  if (buffers.text.size() < kHead + kPieceBytes + 4096) buffers.text.resize(kHead + kPieceBytes + 4096);
  char* const room = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(buffers.text.data()) + kHead + 4095) & ~std::uintptr_t{4095});
  const auto size = static_cast<std::size_t>(st.st_size);
  std::size_t left = size;
  // Reads the next piece into the room; returns its length.
  auto readPiece = [&] {
    const std::size_t want = std::min(left, kPieceBytes);
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = read(in, room + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) made.Undo("cannot read " + name, errno);
      if (n == 0) made.Undo("cannot read " + name + " (it ended before its size)", EIO);
      got += static_cast<std::size_t>(n);
    }
    left -= got;
    return got;
  };
  std::size_t got = readPiece();
  const bool onePiece = left == 0;

  const std::string backup = BackupName(target.leaf);
  bool backupMade = false;
  if (const int error = LinkOpenFile(in, dir, backup.c_str()); error == 0) {
    backupMade = true;
    made.backup = backup;
  } else if (error != EEXIST) {
    made.Undo("cannot link " + name + " as its backup", error);
  }

  made.out = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, st.st_mode & 07777);
  if (made.out < 0) made.Undo("cannot create the new file of " + name, errno);
  const int out = made.out;
  // The owner (where the process may give files away), the group and the bits as the old file has
  // them: the new file is this process's, with the bits less the file mask, so a call is made only
  // where the old file differs.
  const bool otherOwner = self == 0 && st.st_uid != self;
  if ((otherOwner || st.st_gid != group) &&
      fchown(out, otherOwner ? st.st_uid : static_cast<uid_t>(-1), st.st_gid != group ? st.st_gid : static_cast<gid_t>(-1)) != 0) {
    made.Undo("cannot give the new file of " + name + " its owner and group", errno);
  }
  if ((st.st_mode & 07777 & ~umask) != (st.st_mode & 07777) && fchmod(out, st.st_mode & 07777) != 0) {
    made.Undo("cannot give the new file of " + name + " its permissions", errno);
  }

  std::size_t held = 0;  // bytes carried over from the last piece, just before the room
  for (bool first = true;; first = false) {
    char* const text = room - held;
    const std::size_t n = held + got;
    const bool last = left == 0;
    const std::size_t used = floor_split::Split(text, n, last, buffers.pieces);
    if (first && size > 0) {
      // Allocated before the write, so that the rename waits for no write-out of new blocks.
      const int allocated = onePiece ? fallocate(out, 0, 0, static_cast<off_t>(floor_split::TotalSize(buffers.pieces)))
                                     : fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
      if (allocated != 0 && errno != EOPNOTSUPP) made.Undo("cannot allocate the new file of " + name, errno);
    }
    JoinShortPieces(buffers);
    if (!floor_split::WriteAll(out, buffers.pieces)) made.Undo("cannot write the new file of " + name, errno);
    if (last) break;
    held = n - used;
    std::memmove(room - held, text + used, held);
    got = readPiece();
  }
  // Without a new backup the new file replaces the only copy of the content.
  if (!backupMade && fdatasync(out) != 0) made.Undo("cannot flush the new file of " + name, errno);

  char temporary[64];
  for (;;) {
    std::snprintf(temporary, sizeof temporary, ".quenlow-floor-%ld-%llu", process,
                  static_cast<unsigned long long>(nextName.fetch_add(1, std::memory_order_relaxed)));
    const int error = LinkOpenFile(out, dir, temporary);
    if (error == 0) break;
    if (error != EEXIST) made.Undo("cannot name the new file of " + name, error);
  }
  made.temporary = temporary;
  made.out = -1;
  if (close(out) != 0) made.Undo("cannot write the new file of " + name, errno);

  // The change checks: the file is still as it was read, and its name still leads to it.
  struct stat now {};
  struct stat named {};
  if (fstat(in, &now) != 0 || fstatat(dir, leaf, &named, 0) != 0) made.Undo("cannot look at " + name, errno);
  if (!SameFile(now, st) || now.st_size != st.st_size || !SameTime(now.st_mtim, st.st_mtim) || !SameFile(named, st)) {
    made.Undo("cannot replace " + name + " (another program changed or replaced it)", EAGAIN);
  }
  if (renameat(dir, temporary, dir, leaf) != 0) made.Undo("cannot replace " + name, errno);
  close(in);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      names.insert(names.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: quenlow-guaranteed-floor [--threads N] FILE.rtf...\n");
    return 2;
  }
  // One descriptor for each folder, opened before any file is looked at.
  std::map<std::string, int> folders;
  std::vector<Target> targets;
  targets.reserve(names.size());
  for (const std::string& name : names) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    auto [at, added] = folders.try_emplace(folder, -1);
    if (added) {
      at->second = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (at->second < 0) Fail("cannot open the folder " + folder);
    }
    targets.push_back({at->second, slash == std::string::npos ? name : name.substr(slash + 1), name});
  }
  const mode_t mask = umask(0);
  umask(mask);
  const uid_t self = geteuid();
  const gid_t group = getegid();

  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Buffers buffers;
    for (std::size_t i; (i = next.fetch_add(1)) < targets.size();) Repair(targets[i], buffers, mask, self, group);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, targets.size()); ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  return 0;
}
