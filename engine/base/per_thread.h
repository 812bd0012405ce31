// Objects that each thread keeps from call to call (reused buffers), made on first use and
// destroyed when the thread ends.
//
// The object lives on the heap and the thread_local holds only its address; each system destroys it
// when the thread ends. (MinGW-w64's GCC emulates thread-local storage and, at thread exit, frees an
// object's storage before it runs the object's destructor, which then frees pointers read from
// released memory: a thread_local object itself would corrupt the heap there. Windows' fiber-local
// storage destroys the object instead.)
#pragma once

#include "engine/base/port.h"  // detail::DestroyAtThreadEnd, each system's

namespace quenlow {

// This thread's T; Tag tells apart objects of one type kept for different uses.
template <class T, class Tag = T>
T& PerThread() {
  thread_local T* object = nullptr;
  if (object == nullptr) {
    T* made = new T();
    detail::DestroyAtThreadEnd(made, [](void* p) { delete static_cast<T*>(p); });
    object = made;
  }
  return *object;
}

}  // namespace quenlow
