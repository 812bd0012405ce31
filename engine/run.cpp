#include "engine/run.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/files/path_text.h"

namespace quenlow {
unsigned RepairJobs(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned processors) {
  std::unordered_set<std::string> folders;
  std::size_t small = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const PlannedFile& file = plan[i];
    if (!file.found || file.left() || !file.backupAbsent || file.size > kSmallFile) continue;
    ++small;
    folders.insert(NativeFolder(file.path));
  }
  if (small == 0 || 2 * small < end - begin) return processors;
  const std::size_t jobs = static_cast<std::size_t>(kJobsPerFolder) * folders.size();
  return jobs < processors ? static_cast<unsigned>(jobs) : processors;
}

namespace {

enum class State { Waiting, Running, Succeeded, Failed, NotStarted };

}  // namespace

RepairPlan::ForEach AtOnce(unsigned jobs) {
  return [jobs](std::size_t count, const std::function<void(std::size_t)>& body) {
    // A few hundred lookups take less than starting a thread does.
    constexpr std::size_t kPerThread = 128;
    const std::size_t threads = std::min<std::size_t>(jobs, count / kPerThread);
    if (threads <= 1) {
      for (std::size_t k = 0; k < count; ++k) body(k);
      return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::exception_ptr failure;
    auto work = [&] {
      for (std::size_t k; !stop.load(std::memory_order_relaxed) && (k = next.fetch_add(1)) < count;) {
        try {
          body(k);
        } catch (...) {
          const std::lock_guard lock(mutex);
          if (!failure) failure = std::current_exception();
          stop = true;
        }
      }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (...) {
      // No thread to be had: the threads started and this one do it all.
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
  };
}

template <typename Result>
void RunInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs, bool stopAtFailure,
                const std::function<Result(std::size_t index)>& work,
                const std::function<void(std::size_t index, const Result& result)>& succeeded,
                const std::function<void(std::size_t index)>& failed) {
  const std::size_t count = end - begin;
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result;
      try {
        result = work(begin + i);
      } catch (...) {
        failed(i);
        if (stopAtFailure) throw;
        continue;
      }
      succeeded(i, result);
    }
    return;
  }

  // Each file waits for the last earlier file of each thing it may touch (the plan's "after"); that
  // one waited in turn for the files before it, so all earlier files that touch it have finished.
  struct Job {
    State state = State::Waiting;
    Result result;
    std::exception_ptr failure;
  };
  std::vector<Job> done(count);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;              // the next file to take
  std::size_t firstFailure = count;  // with stopAtFailure: the first file in list order that failed
  bool abandoned = false;            // the caller's part failed: start nothing more

  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      if (next >= count || firstFailure < next || abandoned) return;
      const std::size_t i = next++;
      changed.wait(lock, [&] {
        for (const std::size_t earlier : plan[begin + i].after) {
          if (earlier < begin) continue;  // another project's, through before this one began
          const State s = done[earlier - begin].state;
          if (s == State::Waiting || s == State::Running) return false;
        }
        return true;
      });
      if (firstFailure < i || abandoned) {
        done[i].state = State::NotStarted;
        changed.notify_all();
        return;
      }
      done[i].state = State::Running;
      lock.unlock();
      Result result;
      std::exception_ptr failure;
      try {
        result = work(begin + i);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        done[i].state = State::Failed;
        done[i].failure = failure;
        if (stopAtFailure && i < firstFailure) firstFailure = i;
      } else {
        done[i].state = State::Succeeded;
        done[i].result = std::move(result);
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  const std::size_t workers = jobs < count ? jobs : count;
  auto joinAll = [&threads] {
    for (std::thread& t : threads) t.join();
  };
  std::exception_ptr failure;  // with stopAtFailure: the first failure in list order, reported
  try {
    for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(worker);
    // The files in list order, each as soon as it is through; after the first failure of a repair,
    // the files already started are waited for, and those repaired are reported at their turns.
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] {
        const State s = done[i].state;
        if (s == State::Succeeded || s == State::Failed || s == State::NotStarted) return true;
        // Never to be started: taken by no thread after a failure before it.
        return s == State::Waiting && firstFailure < i && i >= next;
      });
      if (done[i].state == State::Failed) {
        // A repair reports only its first failure, at its turn like a check's: the files after it
        // that were repaired come after it, in list order.
        if (!stopAtFailure || !failure) {
          const std::exception_ptr itsFailure = done[i].failure;
          if (stopAtFailure) failure = itsFailure;
          lock.unlock();
          try {
            std::rethrow_exception(itsFailure);
          } catch (...) {
            failed(i);
          }
        }
        continue;
      }
      if (done[i].state != State::Succeeded) continue;
      const Result result = std::move(done[i].result);
      lock.unlock();
      succeeded(i, result);
    }
  } catch (...) {
    // No thread could be made, or "succeeded" or "failed" failed: start nothing more, and let the
    // started finish.
    {
      const std::lock_guard lock(mutex);
      abandoned = true;
    }
    changed.notify_all();
    joinAll();
    throw;
  }
  joinAll();
  if (failure) std::rethrow_exception(failure);
}

template void RunInOrder<RepairResult>(const RepairPlan&, std::size_t, std::size_t, unsigned, bool,
                                       const std::function<RepairResult(std::size_t)>&,
                                       const std::function<void(std::size_t, const RepairResult&)>&,
                                       const std::function<void(std::size_t)>&);
template void RunInOrder<InspectResult>(const RepairPlan&, std::size_t, std::size_t, unsigned, bool,
                                        const std::function<InspectResult(std::size_t)>&,
                                        const std::function<void(std::size_t, const InspectResult&)>&,
                                        const std::function<void(std::size_t)>&);
template void RunInOrder<RestoreResult>(const RepairPlan&, std::size_t, std::size_t, unsigned, bool,
                                        const std::function<RestoreResult(std::size_t)>&,
                                        const std::function<void(std::size_t, const RestoreResult&)>&,
                                        const std::function<void(std::size_t)>&);

void RepairInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                   const std::function<void(std::size_t index, const RepairResult& result)>& repaired,
                   const std::function<void(std::size_t index)>& failed, const RepairOptions& options,
                   bool keepGoing) {
  RunInOrder<RepairResult>(
      plan, begin, end, jobs, !keepGoing,
      [&](std::size_t index) { return RepairFile(plan, index, options); }, repaired,
      failed);
}

void RestoreInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                    const RestoreOptions& options,
                    const std::function<void(std::size_t index, const RestoreResult& result)>& restored,
                    const std::function<void(std::size_t index)>& failed,
                    const std::function<void(std::size_t index)>& through) {
  const std::function<RestoreResult(std::size_t)> work = [&](std::size_t index) {
    return RestoreFile(plan, index, options);
  };
  if (!options.change) {
    RunInOrder<RestoreResult>(
        plan, begin, end, jobs, false, work,
        [&](std::size_t i, const RestoreResult& result) {
          if (through) through(i);
          restored(i, result);
        },
        [&](std::size_t i) {
          if (through) through(i);
          failed(i);
        });
    return;
  }
  // The outcomes are kept until the folders are flushed: a file is said to be restored only once
  // its rename is on disk.
  struct Outcome {
    bool reached = false;
    RestoreResult result;
    std::exception_ptr failure;
  };
  std::vector<Outcome> outcomes(end - begin);
  std::exception_ptr stop;
  try {
    RunInOrder<RestoreResult>(
        plan, begin, end, jobs, true, work,
        [&](std::size_t i, const RestoreResult& result) {
          outcomes[i].reached = true;
          outcomes[i].result = result;
          if (through) through(i);
        },
        [&](std::size_t i) {
          outcomes[i].reached = true;
          outcomes[i].failure = std::current_exception();
          if (through) through(i);
        });
  } catch (...) {
    stop = std::current_exception();
  }
  std::vector<std::string> folders;
  std::unordered_set<std::string> seen;
  for (const Outcome& outcome : outcomes) {
    if (!outcome.reached || !outcome.result.restored) continue;
    std::string folder = NativeFolder(outcome.result.path);
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  AtOnce(jobs)(folders.size(), [&folders](std::size_t k) { files::FlushFolder(folders[k]); });
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const Outcome& outcome = outcomes[i];
    if (!outcome.reached) continue;
    if (!outcome.failure) {
      restored(i, outcome.result);
      continue;
    }
    try {
      std::rethrow_exception(outcome.failure);
    } catch (...) {
      failed(i);
    }
  }
  if (stop) std::rethrow_exception(stop);
}

void InspectInOrder(const RepairPlan& plan, std::size_t begin, std::size_t end, unsigned jobs,
                    const std::function<void(std::size_t index, const InspectResult& result)>& inspected,
                    const std::function<void(std::size_t index)>& failed, const RepairOptions& options) {
  RunInOrder<InspectResult>(
      plan, begin, end, jobs, false,
      [&](std::size_t index) { return InspectFile(plan, index, options); }, inspected,
      failed);
}

}  // namespace quenlow
