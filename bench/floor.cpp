// quenlow-floor: the repair done with the fewest system calls, as a yardstick for bench/compare.sh.
//
//   quenlow-floor [--whole | --streamed] [--threads N] FILE.rtf...
//
// For each file: read it (whole, or through one 256 KiB buffer), turn every "\*\footnote" (any
// letter case) into "\footnote", rename the file to its backup (the name with ".rtk" for its
// extension) and write the new content under the old name with writev. It takes no lock, makes no
// link, flushes nothing and checks for no change by another program, and between the rename and
// the new file's creation the file is missing: much less than quenlow-cli promises, so its time is
// a floor that no careful repair goes under. N threads take the files in turn (1 by default).
//
// Benchmark code only: nothing of the product uses it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "bench/floor_split.h"

namespace {

constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

using floor_split::Split;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "quenlow-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, std::vector<iovec>& pieces, const std::string& name) {
  if (!floor_split::WriteAll(fd, pieces)) Fail("cannot write " + name);
}

std::string BackupName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ".rtk";
  return name.substr(0, dot) + ".rtk";
}

struct Buffers {
  std::string text;
  std::vector<iovec> pieces;
};

void RepairWhole(const std::string& name, Buffers& buffers) {
  const int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open " + name);
  struct stat st;
  if (fstat(in, &st) != 0) Fail("cannot stat " + name);
  const auto size = static_cast<std::size_t>(st.st_size);
  // Grown without filling: only the bytes read are touched.
  if (buffers.text.size() < size) buffers.text.resize(size);
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = read(in, buffers.text.data() + have, size - have);
    if (got < 0) Fail("cannot read " + name);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(in);
  Split(buffers.text.data(), have, /*last=*/true, buffers.pieces);
  if (rename(name.c_str(), BackupName(name).c_str()) != 0) Fail("cannot rename " + name);
  const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) Fail("cannot create " + name);
  WriteAll(out, buffers.pieces, name);
  close(out);
}

void RepairStreamed(const std::string& name, Buffers& buffers) {
  const int in = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("cannot open " + name);
  struct stat st;
  if (fstat(in, &st) != 0) Fail("cannot stat " + name);
  if (rename(name.c_str(), BackupName(name).c_str()) != 0) Fail("cannot rename " + name);
  const int out = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) Fail("cannot create " + name);
  // The carried bytes stand just before a fixed, aligned place where each piece is read: a read to
  // a place a few bytes off takes about twice as long.
  constexpr std::size_t kHead = 64;
  if (buffers.text.size() < kHead + kPieceBytes + 4096) buffers.text.resize(kHead + kPieceBytes + 4096);
  char* const room = reinterpret_cast<char*>(
      (reinterpret_cast<std::uintptr_t>(buffers.text.data()) + kHead + 4095) & ~std::uintptr_t{4095});
  std::size_t held = 0;  // bytes carried over from the last piece, just before the room
  auto left = static_cast<std::size_t>(st.st_size);
  for (;;) {
    const ssize_t got = left == 0 ? 0 : read(in, room, kPieceBytes);
    if (got < 0) Fail("cannot read " + name);
    char* const text = room - held;
    const std::size_t n = held + static_cast<std::size_t>(got);
    left -= std::min(left, static_cast<std::size_t>(got));
    const bool last = got == 0 || left == 0;
    const std::size_t used = Split(text, n, last, buffers.pieces);
    WriteAll(out, buffers.pieces, name);
    if (last) break;
    held = n - used;
    std::memmove(room - held, text + used, held);
  }
  close(in);
  close(out);
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = false;
  unsigned threads = 1;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      names.insert(names.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--whole") {
      whole = true;
    } else if (arg == "--streamed") {
      whole = false;
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.empty()) {
    std::fprintf(stderr, "usage: quenlow-floor [--whole | --streamed] [--threads N] FILE.rtf...\n");
    return 2;
  }
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Buffers buffers;
    for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
      if (whole) {
        RepairWhole(names[i], buffers);
      } else {
        RepairStreamed(names[i], buffers);
      }
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::min<std::size_t>(threads, names.size()); ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  return 0;
}
