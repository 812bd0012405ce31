#include "engine/base/large_pages.h"

#include <bit>
#include <cstdint>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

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

std::size_t KeptBufferCapacity(std::size_t size) {
  constexpr std::size_t kDoublingBytes = std::size_t{16} << 20;
  return size <= kDoublingBytes ? std::bit_ceil(size) : size;
}

}  // namespace quenlow
