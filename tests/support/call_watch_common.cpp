#include <algorithm>

#include "support/call_watch.h"
#include "support/call_watch_state.h"

namespace quenlow::testing {

WatchState watch;

bool WatchState::FailsNow(const char* call) {
  ++calls;
  trace.emplace_back(call);
  if (calls != failAt) return false;
  failed = call;
  return true;
}

CallWatch::CallWatch() {
  watch = WatchState{};
  InstallWatchedCalls();
}

CallWatch::~CallWatch() { RemoveWatchedCalls(); }

void CallWatch::FailCall(int n) {
  watch.failAt = n;
  watch.calls = 0;
  watch.failed.clear();
  watch.events.clear();
  watch.created.clear();
  watch.trace.clear();
}

int CallWatch::calls() const { return watch.calls; }

const std::string& CallWatch::failed() const { return watch.failed; }

const std::vector<CallWatch::Event>& CallWatch::events() const { return watch.events; }

const std::vector<std::string>& CallWatch::trace() const { return watch.trace; }

bool CallWatch::Before(Event event, Event later) const {
  const auto first = std::find(watch.events.begin(), watch.events.end(), event);
  return first != watch.events.end() && std::find(first, watch.events.end(), later) != watch.events.end();
}

int CallWatch::Count(Event event) const {
  return static_cast<int>(std::count(watch.events.begin(), watch.events.end(), event));
}

}  // namespace quenlow::testing
