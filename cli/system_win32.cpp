// What quenlow-cli asks of Windows (system.h): a project's folder by GetFullPathNameW, and the
// processors it may use, those of its process's affinity mask.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/system.h"
#include "engine/files/path_text.h"
#include "engine/files/win32/wide.h"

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
  // The full path by the ...W function, back in UTF-8 as the engine carries native paths
  // (engine/files/win32/wide.h); a drive-relative "C:p.hpj" takes that drive's folder.
  const std::wstring wide = files::win32::Utf16(project);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return NativeFolder(project);
    if (length < full.size()) {
      full.resize(length);
      return NativeFolder(files::win32::Utf8(full));
    }
    full.resize(length);
  }
}

}  // namespace quenlow::cli

// The arguments from the wide command line, each in UTF-8, as the engine carries native paths
// (engine/files/win32/wide.h): a project's path outside the ANSI code page reaches it whole.
int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(quenlow::files::win32::Utf8(wargv[i]));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return quenlow::cli::Main(argc, argv.data());
}
