// What the watch of call_watch.h keeps, shared by its system's table.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/call_watch.h"

namespace quenlow::testing {

struct WatchState {
  int failAt = 0;
  int calls = 0;
  std::string failed;
  std::vector<CallWatch::Event> events;
  std::vector<std::string> trace;  // the calls made, by name
  std::set<std::intptr_t> created;  // the files the layer made, by descriptor or handle

  // Counts the call "call"; true when it is the one to fail.
  bool FailsNow(const char* call);
};

extern WatchState watch;

// Puts the system's watched table in use, and takes it away (call_watch_posix.cpp,
// call_watch_win32.cpp).
void InstallWatchedCalls();
void RemoveWatchedCalls();

}  // namespace quenlow::testing
