// What quenlow-cli asks of Windows (system.h): a project's folder by GetFullPathNameA, and the
// processors it may use, those of its process's affinity mask.
#include <windows.h>

#include <string>
#include <thread>

#include "cli/system.h"
#include "engine/files/path_text.h"

namespace quenlow::cli {

unsigned AvailableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 1 : hardware;
}

std::string ProjectFolder(const std::string& project) {
  // The full path by the ...A function, so that the name stays bytes in the ANSI code page
  // (std::filesystem would read it as UTF-8); a drive-relative "C:p.hpj" takes that drive's folder.
  std::string full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameA(project.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return NativeFolder(project);
    if (length < full.size()) {
      full.resize(length);
      return NativeFolder(full);
    }
    full.resize(length);
  }
}

}  // namespace quenlow::cli
