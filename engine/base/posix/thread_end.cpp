// The ending of a thread destroys what PerThread (per_thread.h) made for it: a thread_local list,
// whose destructor the C++ runtime runs when the thread ends (sound on POSIX systems), destroys the
// thread's objects, the last made first.
#include <utility>
#include <vector>

#include "engine/base/port.h"

namespace quenlow::detail {
namespace {

struct Kept {
  std::vector<std::pair<void*, void (*)(void*)>> objects;
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) it->second(it->first);
  }
};

}  // namespace

void DestroyAtThreadEnd(void* object, void (*destroy)(void*)) {
  thread_local Kept kept;
  kept.objects.emplace_back(object, destroy);
}

}  // namespace quenlow::detail
