// Which table of a system's calls the file layer makes its calls through, and a test's table put in
// its place: the same for every system's table (posix/calls.h, win32/calls.h).
#pragma once

#include <atomic>

namespace quenlow::files {

// The table of calls of type Table in use: the system's own unless a test has put another.
template <class Table>
class CallsInUse {
 public:
  explicit constexpr CallsInUse(const Table& system) : system_(system), active_(&system) {}
  CallsInUse(const CallsInUse&) = delete;
  CallsInUse& operator=(const CallsInUse&) = delete;

  // The system's own calls.
  const Table& System() const { return system_; }

  // The table in use.
  const Table& Active() const { return *active_.load(std::memory_order_acquire); }

  // A number that changes whenever another table is put in use (never 0): what the layer learns of
  // the system once per run, such as whether /proc names open files, it learns again for each
  // table, since a test's table may answer otherwise.
  unsigned Generation() const { return generation_.load(std::memory_order_acquire); }

  // Puts "table" in use and returns the table that was.
  const Table& Put(const Table& table) {
    const Table& previous = *active_.exchange(&table, std::memory_order_acq_rel);
    if (generation_.fetch_add(1, std::memory_order_acq_rel) + 1 == 0) {
      generation_.fetch_add(1, std::memory_order_acq_rel);
    }
    return previous;
  }

 private:
  const Table& system_;
  std::atomic<const Table*> active_;
  std::atomic<unsigned> generation_{1};
};

// Puts "calls" in use in "inUse" for the object's lifetime; the table that was in use before comes
// back when it goes. For tests: install it while no file operation runs, and keep "calls" alive
// meanwhile.
template <class Table, CallsInUse<Table>& inUse>
class ScopedCallTable {
 public:
  explicit ScopedCallTable(const Table& calls) : previous_(inUse.Put(calls)) {}
  ScopedCallTable(const ScopedCallTable&) = delete;
  ScopedCallTable& operator=(const ScopedCallTable&) = delete;
  ~ScopedCallTable() { inUse.Put(previous_); }

 private:
  const Table& previous_;
};

}  // namespace quenlow::files
