// Objects that each thread keeps from call to call (reused buffers), made on first use and
// destroyed when the thread ends.
//
// Where C++ thread_local objects are sound, PerThread is one. MinGW-w64's GCC emulates thread-local
// storage and, at thread exit, frees an object's storage before it runs the object's destructor,
// which then frees pointers read from released memory (heap corruption in any thread but the main
// one). There the object lives on the heap, the thread_local holds only its address, and the
// system's fiber-local storage destroys it when the thread ends (win32/thread_end.cpp).
#pragma once

namespace quenlow {

#if defined(_WIN32)
namespace detail {
// Makes the ending of this thread call destroy(object).
void DestroyAtThreadEnd(void* object, void (*destroy)(void*));
}  // namespace detail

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
#else
// This thread's T; Tag tells apart objects of one type kept for different uses.
template <class T, class Tag = T>
T& PerThread() {
  thread_local T object;
  return object;
}
#endif

}  // namespace quenlow
