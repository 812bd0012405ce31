// The ending of a thread destroys what PerThread (per_thread.h) made for it: one fiber-local slot
// holds the thread's list of objects, and the system calls the slot's callback with that list when
// the thread ends, before anything else of the thread is released.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "engine/base/port.h"

namespace quenlow::detail {
namespace {

struct Kept {
  void* object;
  void (*destroy)(void*);
  Kept* next;
};

void WINAPI DestroyKept(void* list) {
  for (Kept* kept = static_cast<Kept*>(list); kept != nullptr;) {
    Kept* const next = kept->next;
    kept->destroy(kept->object);
    delete kept;
    kept = next;
  }
}

DWORD Slot() {
  static const DWORD slot = [] {
    const DWORD made = ::FlsAlloc(DestroyKept);
    // Without a slot (the system's are all taken) nothing can be kept per thread: stop at once
    // rather than leave threads to corrupt the heap.
    if (made == FLS_OUT_OF_INDEXES) std::abort();
    return made;
  }();
  return slot;
}

}  // namespace

void DestroyAtThreadEnd(void* object, void (*destroy)(void*)) {
  const DWORD slot = Slot();
  auto* const head = static_cast<Kept*>(::FlsGetValue(slot));
  auto* const kept = new Kept{object, destroy, head};
  if (!::FlsSetValue(slot, kept)) {
    delete kept;
    throw std::bad_alloc();
  }
}

}  // namespace quenlow::detail
