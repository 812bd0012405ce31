// The size of large fresh buffers kept from file to file. Large pages for them, where the system
// offers them, are the system's (AdviseLargePages, engine/base/port.h).
#pragma once

#include <cstddef>

namespace quenlow {

// The capacity to reserve for a buffer that is kept from file to file and must now hold "size"
// bytes: the next power of two up to 16 MiB, the size itself beyond. Reserving just the size made
// a thread's buffers grow again at almost every larger file of a project, and each growth maps
// fresh memory and frees the old block: page faults, and in a run of many threads mappings that
// the system serialises (on 200 files of about 1 MB, 16 jobs ran no faster than 2). Grown by
// doubling, the buffers settle after a few files; the bytes reserved beyond those written are
// never touched, so they cost address space, not memory.
std::size_t KeptBufferCapacity(std::size_t size);

}  // namespace quenlow
