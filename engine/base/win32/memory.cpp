// Memory on Windows: no advice for large pages (they take a privilege), and no regions whose pages
// are mapped as they are first written: the lists that would use one stay on the heap.
#include "engine/base/port.h"

namespace quenlow {

void AdviseLargePages(const char* /*data*/, std::size_t /*size*/) {}

void* ReserveRegion(std::size_t /*bytes*/) { return nullptr; }

void ReleaseRegion(void* /*region*/, std::size_t /*bytes*/) {}

}  // namespace quenlow
