#include "cli/jobs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>
#endif

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "engine/file_io.h"
#include "engine/paths.h"

namespace quenlow::cli {
namespace {

std::string FoldAsciiCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

#ifdef _WIN32
// The volume and file index of the entry at "path" (a file or a folder), or nothing. The handle asks
// for no access and shares everything, so that it never stands in the way of a repair.
std::optional<std::string> IdentityAt(const std::string& path) {
  const HANDLE handle = ::CreateFileA(path.empty() ? "." : path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(handle, &info) != 0;
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow);
}
#else
std::optional<std::string> IdentityAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.empty() ? "." : path.c_str(), &st) != 0) return std::nullopt;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}
#endif

// The identity of the existing entry at "path", found as RepairFile finds it (as written, else,
// with "anyCase", ignoring case), or nothing.
std::optional<std::string> ExistingIdentity(const std::string& path, bool anyCase) {
  if (auto identity = IdentityAt(path)) return identity;
  if (!anyCase) return std::nullopt;
  if (auto other = files::FindIgnoringCase(path)) return IdentityAt(*other);
  return std::nullopt;
}

class Keys {
 public:
  // Adds the keys of the native path "path": its folder's identity with its name ignoring case,
  // and, when it exists, the identity of the file. A listed file ("listed") that does not exist as
  // written is looked for ignoring case, as RepairFile does; a backup is used only as written, and
  // the search that would read its folder for each file is spared.
  void Add(const std::string& path, bool listed, std::vector<std::string>& keys) {
    const std::string folder = ExtractFilePath(path);
    auto [it, added] = folders_.try_emplace(folder);
    if (added) {
      const auto identity = ExistingIdentity(folder, true);
      it->second = identity ? "folder " + *identity : "path " + FoldAsciiCase(folder);
    }
    keys.push_back(it->second + "/" + FoldAsciiCase(ExtractFileName(path)));
    if (auto identity = ExistingIdentity(path, listed)) keys.push_back("file " + *identity);
  }

 private:
  std::unordered_map<std::string, std::string> folders_;
};

enum class State { Waiting, Running, Succeeded, Failed, NotStarted };

}  // namespace

unsigned AvailableProcessors() {
#ifdef _WIN32
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

std::vector<std::vector<std::string>> TouchedFiles(const std::vector<std::string>& listedNames,
                                                   const std::string& projectDir) {
  std::vector<std::vector<std::string>> touched(listedNames.size());
  Keys keys;
  for (std::size_t i = 0; i < listedNames.size(); ++i) {
    // Every name RepairFile may try for the listed one: as written and as a help compiler reads it.
    std::vector<std::string> names = {listedNames[i]};
    std::string reading = CompilerReading(listedNames[i]);
    if (!reading.empty() && reading != listedNames[i]) names.push_back(std::move(reading));
    for (const std::string& name : names) {
      const NativeName native = NativeListedPath(name, projectDir);
      if (!native.openable) continue;
      keys.Add(native.path, true, touched[i]);
      if (!IsBackupPath(native.path)) keys.Add(BackupPath(native.path), false, touched[i]);
    }
  }
  return touched;
}

namespace {

// RepairInOrder and InspectInOrder: "work" is RepairFile or InspectFile. With "stopAtFailure" (a
// repair) no file after a failed one is started and the first failure in list order is reported
// through "failed" and thrown again; without it (a check) every file runs and "failed" is called
// for each failed file at its turn in the list, and nothing is thrown for them.
template <typename Result, typename Work>
void RunInOrder(const std::vector<std::string>& listedNames, const std::string& projectDir, unsigned jobs,
                RepairRun& run, bool stopAtFailure, Work work,
                const std::function<void(std::size_t index, const Result& result)>& succeeded,
                const std::function<void(std::size_t index)>& failed) {
  const std::size_t count = listedNames.size();
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result;
      try {
        result = work(listedNames[i], projectDir, run);
      } catch (...) {
        failed(i);
        if (stopAtFailure) throw;
        continue;
      }
      succeeded(i, result);
    }
    return;
  }

  // Each file waits for the last earlier file that shares one of its keys; that one waited in turn
  // for the files before it, so all earlier files that share a key have finished when it starts.
  std::vector<std::vector<std::size_t>> after(count);
  {
    const std::vector<std::vector<std::string>> touched = TouchedFiles(listedNames, projectDir);
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < count; ++i) {
      for (const std::string& key : touched[i]) {
        auto [it, added] = last.try_emplace(key, i);
        if (!added) {
          if (it->second != i) after[i].push_back(it->second);
          it->second = i;
        }
      }
    }
  }

  // What the run knows of earlier files' backups, per file: the claims of the files it waited for
  // (and, through them, of the files they waited for), then its own. Files that share no key can
  // share no backup, so these are all the claims a file's repair can meet.
  struct Job {
    State state = State::Waiting;
    RepairRun run;
    Result result;
    std::exception_ptr failure;
  };
  std::vector<Job> done(count);
  for (Job& job : done) job.run.before = &run;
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
        for (const std::size_t earlier : after[i]) {
          if (done[earlier].state == State::Waiting || done[earlier].state == State::Running) return false;
        }
        return true;
      });
      if (firstFailure < i || abandoned) {
        done[i].state = State::NotStarted;
        changed.notify_all();
        return;
      }
      done[i].state = State::Running;
      RepairRun& own = done[i].run;
      lock.unlock();
      Result result;
      std::exception_ptr failure;
      try {
        for (const std::size_t earlier : after[i]) {
          for (const RepairRun::Claim& claim : done[earlier].run.claims) own.Add(claim);
        }
        result = work(listedNames[i], projectDir, own);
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
  std::exception_ptr failure;
  std::size_t failedIndex = 0;
  try {
    for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(worker);
    // The files in list order, each as soon as it is through; after the first failure of a repair,
    // the files already started are waited for, and those repaired are reported before the failure.
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] {
        const State s = done[i].state;
        if (s == State::Succeeded || s == State::Failed || s == State::NotStarted) return true;
        // Never to be started: taken by no thread after a failure before it.
        return s == State::Waiting && firstFailure < i && i >= next;
      });
      if (done[i].state == State::Failed) {
        if (!stopAtFailure) {
          const std::exception_ptr itsFailure = done[i].failure;
          lock.unlock();
          try {
            std::rethrow_exception(itsFailure);
          } catch (...) {
            failed(i);
          }
        } else if (!failure) {
          failure = done[i].failure;
          failedIndex = i;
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
  // The claims of the files that went through, in list order, for the files that come after them.
  for (const Job& job : done) {
    if (job.state != State::Succeeded) continue;
    for (const RepairRun::Claim& claim : job.run.claims) {
      if (!run.HasClaimed(claim.path, claim.backupPath)) run.Add(claim);
    }
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (...) {
      failed(failedIndex);
      throw;
    }
  }
}

}  // namespace

void RepairInOrder(const std::vector<std::string>& listedNames, const std::string& projectDir,
                   unsigned jobs, RepairRun& run,
                   const std::function<void(std::size_t index, const RepairResult& result)>& repaired,
                   const std::function<void(std::size_t index)>& failed) {
  RunInOrder<RepairResult>(
      listedNames, projectDir, jobs, run, true,
      [](const std::string& name, const std::string& dir, RepairRun& own) { return RepairFile(name, dir, own); },
      repaired, failed);
}

void InspectInOrder(const std::vector<std::string>& listedNames, const std::string& projectDir,
                    unsigned jobs, RepairRun& run,
                    const std::function<void(std::size_t index, const InspectResult& result)>& inspected,
                    const std::function<void(std::size_t index)>& failed) {
  RunInOrder<InspectResult>(
      listedNames, projectDir, jobs, run, false,
      [](const std::string& name, const std::string& dir, RepairRun& own) { return InspectFile(name, dir, own); },
      inspected, failed);
}

}  // namespace quenlow::cli
