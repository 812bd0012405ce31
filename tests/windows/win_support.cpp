#include "windows/win_support.h"

#include <algorithm>

namespace quenlow::testing {

std::string FromHostPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

}  // namespace quenlow::testing
