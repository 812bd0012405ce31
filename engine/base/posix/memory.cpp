// Memory on POSIX systems: madvise(2) for large pages (Linux's MADV_HUGEPAGE), mmap(2) for regions
// whose pages are mapped as they are first written.
#include <sys/mman.h>

#include <cstdint>

#include "engine/base/port.h"

namespace quenlow {

void AdviseLargePages(const char* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kAdviceBytes = std::size_t{8} << 20;
  if (size < kAdviceBytes) return;
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

void* ReserveRegion(std::size_t bytes) {
#ifdef MAP_NORESERVE
  constexpr int kNoReserve = MAP_NORESERVE;  // swap is committed page by page, as written
#else
  constexpr int kNoReserve = 0;
#endif
  void* region = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kNoReserve, -1, 0);
  return region == MAP_FAILED ? nullptr : region;
}

void ReleaseRegion(void* region, std::size_t bytes) { ::munmap(region, bytes); }

}  // namespace quenlow
