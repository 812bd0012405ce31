#include "engine/text/text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "engine/base/error.h"
#include "engine/base/large_pages.h"
#include "engine/base/per_thread.h"
#include "engine/base/port.h"
#include "engine/text/search.h"
#include "engine/text/pass_counter.h"

namespace quenlow {
namespace {

using search::kNotFound;
using search::Mode;
using search::Searcher;

constexpr std::size_t kMaxLength = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

constexpr search::ByteSet kPassSet(kPassBytes, kPassEscaped);

// The bytes of text[0, n) that "counter" is shown, each as the search meets it.
auto PassBytes(const unsigned char* text, std::size_t n, PassCounter& counter) {
  counter.Continue(text, 0, n);
  return search::AlsoBytes{kPassSet, 0, [text, n, &counter](std::size_t at) { counter.Hit(text, n, at); }};
}

// The search both scans share: "start" is the 1-based start, already known to be >= 1.
int32_t Scan(const std::string& text, const std::string& pattern, int64_t start, Mode mode) {
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  if (n == 0 || m == 0 || n > kMaxLength) return 0;
  if (static_cast<uint64_t>(start) > n) return 0;
  const std::size_t found =
      Searcher(Bytes(pattern), m, mode).Find(Bytes(text), n, static_cast<std::size_t>(start - 1));
  return found == kNotFound ? 0 : static_cast<int32_t>(found + 1);
}

// The match positions of one ReplaceAll call: 32-bit offsets in ascending order, in a block that
// grows by 1024 entries at a time and keeps its entries through each growth.
//
// A text can hold at most one match per pattern length, so the block never needs more than that
// many entries. When that bound is large, the block is a region of address space reserved for the
// bound at the first growth: every later growth extends the block where it stands, and the system
// maps the pages as the entries are first written. Growing a heap block instead would move it (or
// remap its pages) at every growth, a cost that rises with the list: quadratic in the matches.
class PositionList {
 public:
  static constexpr std::size_t kGrowth = 1024;
  // From this bound on the block is a reserved region; below it, the heap. A bound of 1 MiB is the
  // list of a text of 2.9 MB at the repair's pattern length: ordinary help files stay on the heap,
  // which grows a list of that size cheaply, while on the 100 MB set with a match every few bytes
  // the growths of a heap list took a quarter of the whole run.
  static constexpr std::size_t kRegionBytes = std::size_t{1} << 20;

  explicit PositionList(std::size_t bound) : bound_(bound) {}
  PositionList(const PositionList&) = delete;
  PositionList& operator=(const PositionList&) = delete;
  ~PositionList() {
    if (region_) {
      ReleaseRegion(entries_, bound_ * sizeof(int32_t));
      return;
    }
    std::free(entries_);
  }

  // Throws OutOfMemory when the block cannot grow; the entries stored so far stay.
  void Append(int32_t offset) {
    if (capacity_ <= count_) Grow();
    entries_[count_++] = offset;
  }

  std::size_t size() const { return count_; }
  int32_t operator[](std::size_t i) const { return entries_[i]; }

 private:
  void Grow() {
    const std::size_t capacity = capacity_ + kGrowth;
    if (entries_ == nullptr && bound_ >= kRegionBytes / sizeof(int32_t) &&
        bound_ <= std::numeric_limits<std::size_t>::max() / sizeof(int32_t)) {
      // Where the system has no such regions, the list stays on the heap.
      if (void* region = ReserveRegion(bound_ * sizeof(int32_t))) {
        entries_ = static_cast<int32_t*>(region);
        region_ = true;
      }
    }
    if (!region_) {
      void* block = std::realloc(entries_, capacity * sizeof(int32_t));
      if (block == nullptr) throw OutOfMemory(std::string(kOutOfMemory));
      entries_ = static_cast<int32_t*>(block);
    }
    capacity_ = capacity;  // a region holds the bound, and no list grows past it
  }

  std::size_t bound_;
  int32_t* entries_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  bool region_ = false;
};


// The buffer of the text that the last ReplaceAll call on this thread replaced, kept to build the
// next call's new text in: memory that is already mapped costs no page faults, and building into it
// by appending needs no zero-filling first. Only buffers of up to kSpareBytes are kept.
// Chosen so that the files of a large help project (a few MB each) always find a buffer, while a
// very large file does not hold its memory after the call: at that size fresh memory on large pages
// costs little beside reading and writing the file.
constexpr std::size_t kSpareBytes = std::size_t{64} << 20;

struct SpareTag;
std::string& Spare() { return PerThread<std::string, SpareTag>(); }

}  // namespace

namespace detail {

bool VectorGatherAvailable() {
#ifdef QUENLOW_X86_VECTOR_GATHER
  return search::HasAvx2();
#else
  return false;
#endif
}

void AllowVectorGather(bool allowed) { search::vectorGatherAllowed.store(allowed, std::memory_order_relaxed); }

uint64_t VectorGatherBlocks() { return search::vectorGatherBlocks.load(std::memory_order_relaxed); }

}  // namespace detail

int32_t ScanWild(const std::string& text, const std::string& pattern, int32_t start) {
  if (start == 0) return 0;
  const int64_t magnitude = start < 0 ? -static_cast<int64_t>(start) : start;
  return Scan(text, pattern, magnitude, Mode{/*wildcard=*/true, /*fold=*/start < 0});
}

int32_t ScanExact(const std::string& text, const std::string& pattern, int32_t start) {
  if (start < 1) return 0;
  return Scan(text, pattern, start, Mode{/*wildcard=*/false, /*fold=*/false});
}

int32_t ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                   bool ignoreCase, PassCounter* counter) {
  const std::size_t m = pattern.size();
  if (counter != nullptr) counter->Restart();
  if (m == 0) return 0;
  const std::size_t n = text.size();
  if (n > kMaxLength) throw OutOfMemory(std::string(kOutOfMemory));

  // Gather: every search runs over the unchanged input and begins just after the previous match.
  const Mode mode = ignoreCase ? Mode{true, true} : Mode{false, false};
  Searcher searcher(Bytes(pattern), m, mode);
  const unsigned char* const in = Bytes(text);
  PositionList positions(n / m);
  auto append = [&positions](std::size_t at) { positions.Append(static_cast<int32_t>(at)); };
  if (counter != nullptr) {
    search::FindAll(in, n, searcher, append, PassBytes(in, n, *counter));
    counter->Finish();
  } else {
    search::FindAll(in, n, searcher, append);
  }
  if (positions.size() == 0) return 0;

  // Build the new text once, at its final length, from block copies. The new text goes into the
  // buffer kept from an earlier call when that is large enough: set to the final length, only the
  // bytes beyond its old length are zero-filled before all are overwritten. Otherwise into a fresh
  // buffer with room to be kept for larger texts, appended to piece by piece.
  const std::size_t count = positions.size();
  const std::size_t r = replacement.size();
  const uint64_t length = static_cast<uint64_t>(n) - static_cast<uint64_t>(count) * m +
                          static_cast<uint64_t>(count) * r;
  if (length > kMaxLength) throw OutOfMemory(std::string(kOutOfMemory));
  std::string result = std::move(Spare());
  Spare() = std::string();
  const char* const source = text.data();
  if (result.capacity() >= length) {
    result.resize(static_cast<std::size_t>(length));
    auto build = [&](auto insert) {
      char* out = result.data();
      std::size_t done = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const auto p = static_cast<std::size_t>(positions[i]);
        std::memcpy(out, source + done, p - done);
        out += p - done;
        insert(out);
        out += r;
        done = p + m;
      }
      std::memcpy(out, source + done, n - done);
    };
    const char* const with = replacement.data();
    if (r >= 8 && r <= 16) {
      // The repair's replacement among them: two 8-byte moves that overlap in the middle, in line,
      // instead of a call per match.
      build([with, r](char* out) {
        std::memcpy(out, with, 8);
        std::memcpy(out + r - 8, with + r - 8, 8);
      });
    } else {
      build([with, r](char* out) { std::memcpy(out, with, r); });
    }
  } else {
    try {
      result.clear();
      if (result.capacity() < length) {
        result = std::string();
        result.reserve(KeptBufferCapacity(static_cast<std::size_t>(length)));
        AdviseLargePages(result.data(), result.capacity());
      }
    } catch (const std::bad_alloc&) {
      throw OutOfMemory(std::string(kOutOfMemory));
    } catch (const std::length_error&) {
      throw OutOfMemory(std::string(kOutOfMemory));
    }
    std::size_t done = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const auto p = static_cast<std::size_t>(positions[i]);
      result.append(source + done, p - done);
      result.append(replacement);
      done = p + m;
    }
    result.append(source + done, n - done);
  }

  text.swap(result);
  if (result.capacity() <= kSpareBytes) Spare() = std::move(result);
  return static_cast<int32_t>(count);
}

int32_t ReplacementPieces(const std::string& text, const std::string& pattern, std::string_view replacement,
                          bool ignoreCase, std::size_t maxCount, std::vector<std::string_view>& pieces,
                          PassCounter* counter) {
  pieces.clear();
  if (counter != nullptr) counter->Restart();
  const std::size_t m = pattern.size();
  const std::size_t n = text.size();
  if (n > kMaxLength) throw OutOfMemory(std::string(kOutOfMemory));
  std::size_t count = 0;
  if (m > 0) {
    const Mode mode = ignoreCase ? Mode{true, true} : Mode{false, false};
    Searcher searcher(Bytes(pattern), m, mode);
    const char* const source = text.data();
    std::size_t done = 0;
    auto keep = [&](std::size_t at) {
      if (++count > maxCount) return;  // the search runs on, its matches no longer kept
      pieces.emplace_back(source + done, at - done);
      pieces.emplace_back(replacement);
      done = at + m;
    };
    try {
      if (counter != nullptr) {
        search::FindAll(Bytes(text), n, searcher, keep, PassBytes(Bytes(text), n, *counter));
        counter->Finish();
      } else {
        search::FindAll(Bytes(text), n, searcher, keep);
      }
    } catch (const std::bad_alloc&) {
      pieces.clear();
      throw OutOfMemory(std::string(kOutOfMemory));
    }
    if (count > maxCount) {
      pieces.clear();
      return -1;
    }
    pieces.emplace_back(source + done, n - done);
  } else {
    pieces.emplace_back(text);
  }
  return static_cast<int32_t>(count);
}

}  // namespace quenlow
