// What quenlow-cli asks of a POSIX system (system.h): a project's folder from the current folder,
// and the processors it may use, those of its affinity mask where the system says (Linux's
// sched_getaffinity), else every processor.
#if defined(__linux__) && !defined(_GNU_SOURCE)
#define _GNU_SOURCE
#endif
#include <malloc.h>
#include <sched.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "cli/system.h"
#include "engine/files/path_text.h"

namespace quenlow::cli {

unsigned AvailableProcessors() {
#ifdef __linux__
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

std::string ProjectFolder(const std::string& project) {
  namespace fs = std::filesystem;
  if (fs::path(project).is_absolute()) return NativeFolder(project);
  std::string_view relative = project;
  while (relative.substr(0, 2) == "./") {
    relative.remove_prefix(2);
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  }
  return NativeFolder((fs::current_path() / fs::path(std::string(relative))).string());
}

}  // namespace quenlow::cli

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Each job's buffers (a piece of 256 KiB and what goes with it) come from its thread's arena
  // rather than from a mapping of their own, and a free keeps what it gives back: the process lives
  // for one run, and a mapping given back when a job's thread ends stops every other thread of the
  // process to flush its address translations (on 200 files of 1 MiB, one job per core: 15.2 ms
  // against 14.0, medians of 25 runs).
  mallopt(M_MMAP_THRESHOLD, 8 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
  return quenlow::cli::Main(argc, argv);
}
