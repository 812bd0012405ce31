/*
 * Computes a capacity from the size alone; reserving it is the caller's step.
 */
#include "engine/base/large_pages.h"

#include <bit>

namespace quenlow {

// Size 0 gives 1, 5 MiB gives 8 MiB, and 17 MiB stays 17 MiB.
std::size_t KeptBufferCapacity(std::size_t size) {
  constexpr std::size_t kDoublingBytes = std::size_t{16} << 20;
  return size <= kDoublingBytes ? std::bit_ceil(size) : size;
}

}  // namespace quenlow
