// The file layer's calls to the system as a test sees them, on any system: while a CallWatch lives,
// every call of the layer's table (posix/calls.h, win32/calls.h) is counted, the moments that the
// rewrite's guarantees are about are written down, and any one call can be made to fail as the
// system fails it (an I/O error). call_watch_posix.cpp and call_watch_win32.cpp; one watch at a time.
#pragma once

#include <string>
#include <vector>

namespace quenlow::testing {

class CallWatch {
 public:
  // The moments written down, in order.
  enum class Event {
    kOpenExisting,  // an existing file opened
    kFlushNew,      // a file that the layer made flushed to disk
    kReplace,       // a file moved over an existing name
  };

  CallWatch();
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;
  ~CallWatch();

  // Makes the "n"-th call from now (from 1) fail; 0: none. Forgets what was counted and written.
  void FailCall(int n);
  // The calls made since FailCall, and the one that failed ("" while none has).
  int calls() const;
  const std::string& failed() const;
  const std::vector<Event>& events() const;
  const std::vector<std::string>& trace() const;  // the calls made, by name
  // True when "event" is written down before "later" (both are, in that order).
  bool Before(Event event, Event later) const;
  int Count(Event event) const;
};

}  // namespace quenlow::testing
