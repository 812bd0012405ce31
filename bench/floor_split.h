// The search and the gathered write that both floors of bench/ share (floor.cpp, the fewest calls;
// guaranteed_floor.cpp, every guarantee quenlow-cli gives): every "\*\footnote" (any letter case)
// becomes "\footnote", and the new content is written from the runs of the old one between the
// occurrences and one replacement for each, never put together in memory.
//
// Benchmark code only: nothing of the product uses it.
#ifndef QUENLOW_BENCH_FLOOR_SPLIT_H_
#define QUENLOW_BENCH_FLOOR_SPLIT_H_

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace floor_split {

inline constexpr std::string_view kPattern = "\\*\\footnote";
inline constexpr std::string_view kReplacement = "\\footnote";

// True when the pattern starts at "p" (ASCII letters in either case).
inline bool MatchesAt(const char* p) {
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
inline std::size_t Split(const char* text, std::size_t n, bool last, std::vector<iovec>& out) {
  const std::size_t m = kPattern.size();
  std::size_t start = 0;  // start of the run not yet emitted
  std::size_t from = 0;
  while (from < n) {
    const auto* star = static_cast<const char*>(std::memchr(text + from, '*', n - from));
    if (star == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(star - text);
    if (at == start) {
      // No backslash of its own before it: the text begins here, or an occurrence just ended.
      from = at + 1;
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

// The number of bytes the pieces hold.
inline std::size_t TotalSize(const std::vector<iovec>& pieces) {
  std::size_t size = 0;
  for (const iovec& piece : pieces) size += piece.iov_len;
  return size;
}

// Writes all of the pieces with writev, as many at once as the system takes, and empties the list;
// returns false, with errno set, where the file takes fewer bytes.
inline bool WriteAll(int fd, std::vector<iovec>& pieces) {
  std::size_t i = 0;
  while (i < pieces.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - i, IOV_MAX));
    const ssize_t wrote = writev(fd, pieces.data() + i, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (wrote == 0) {
      errno = ENOSPC;
      return false;
    }
    auto left = static_cast<std::size_t>(wrote);
    while (i < pieces.size() && left >= pieces[i].iov_len) left -= pieces[i++].iov_len;
    if (left > 0) {
      pieces[i].iov_base = static_cast<char*>(pieces[i].iov_base) + left;
      pieces[i].iov_len -= left;
    }
  }
  pieces.clear();
  return true;
}

}  // namespace floor_split

#endif  // QUENLOW_BENCH_FLOOR_SPLIT_H_
