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

namespace {

constexpr std::string_view kPattern = "\\*\\footnote";
constexpr std::string_view kReplacement = "\\footnote";
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "quenlow-floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// True when the pattern starts at "p" (ASCII letters in either case).
bool MatchesAt(const char* p) {
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    char c = p[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kPattern[i]) return false;
  }
  return true;
}

// Gathers the pieces of the new content of text[0, n) into "out": the runs between occurrences and
// the replacement for each. Returns how many bytes of the text were consumed: all of them when
// "last", else all but the tail that could still begin an occurrence continued in the next piece.
std::size_t Split(const char* text, std::size_t n, bool last, std::vector<iovec>& out) {
  const std::size_t m = kPattern.size();
  std::size_t start = 0;  // start of the run not yet emitted
  std::size_t from = 0;
  while (from < n) {
    const auto* star = static_cast<const char*>(std::memchr(text + from, '*', n - from));
    if (star == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(star - text);
    if (at == 0) {
      from = 1;
      continue;
    }
    const std::size_t candidate = at - 1;
    if (candidate + m > n) {
      if (!last) {
        // It may continue in the next piece: keep it back.
        if (candidate > start) out.push_back({const_cast<char*>(text + start), candidate - start});
        return candidate;
      }
      break;
    }
    if (MatchesAt(text + candidate)) {
      if (candidate > start) out.push_back({const_cast<char*>(text + start), candidate - start});
      out.push_back({const_cast<char*>(kReplacement.data()), kReplacement.size()});
      start = candidate + m;
      from = start;
    } else {
      from = at + 1;
    }
  }
  std::size_t end = n;
  if (!last && n > start) {
    // A piece ending in "\" could begin an occurrence.
    if (text[n - 1] == '\\') end = n - 1;
  }
  if (end > start) out.push_back({const_cast<char*>(text + start), end - start});
  return std::max(end, start);
}

void WriteAll(int fd, std::vector<iovec>& pieces, const std::string& name) {
  std::size_t i = 0;
  while (i < pieces.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - i, IOV_MAX));
    ssize_t wrote = writev(fd, pieces.data() + i, count);
    if (wrote < 0) Fail("cannot write " + name);
    auto left = static_cast<std::size_t>(wrote);
    while (i < pieces.size() && left >= pieces[i].iov_len) left -= pieces[i++].iov_len;
    if (left > 0) {
      pieces[i].iov_base = static_cast<char*>(pieces[i].iov_base) + left;
      pieces[i].iov_len -= left;
    }
  }
  pieces.clear();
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
