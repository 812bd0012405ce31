// Large pages for large fresh buffers, where the system offers them.
#pragma once

#include <cstddef>

namespace quenlow {

// Asks for large pages for the bytes [data, data + size) of a fresh block, before they are first
// written: one page fault then maps 2 MiB instead of 4 KiB (on a 500 MiB file this took the median
// first repair from 1.27 s to 0.83 s). Blocks under 8 MiB are left alone: they are the buffers of
// ordinary help files, kept from file to file, where the advice would only split the allocator's
// mappings. Does nothing where the system has no such advice.
void AdviseLargePages(const char* data, std::size_t size);

// The capacity to reserve for a buffer that is kept from file to file and must now hold "size"
// bytes: the next power of two up to 16 MiB, the size itself beyond. Reserving just the size made
// a thread's buffers grow again at almost every larger file of a project, and each growth maps
// fresh memory and frees the old block: page faults, and in a run of many threads mappings that
// the system serialises (on 200 files of about 1 MB, 16 jobs ran no faster than 2). Grown by
// doubling, the buffers settle after a few files; the bytes reserved beyond those written are
// never touched, so they cost address space, not memory.
std::size_t KeptBufferCapacity(std::size_t size);

}  // namespace quenlow
