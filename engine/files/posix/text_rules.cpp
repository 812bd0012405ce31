// The system-dependent text rules on POSIX systems: ASCII letter case, single-byte names, folders
// after the last '/'.
#include <string>
#include <string_view>

#include "engine/base/port.h"
#include "engine/text/ascii.h"

namespace quenlow::files {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

bool IsLeadByte(unsigned /*codePage*/, unsigned char /*byte*/) { return false; }

bool HasLeadBytes(unsigned /*codePage*/) { return false; }

}  // namespace quenlow::files

namespace quenlow {

std::string NativeFolder(std::string_view nativePath, unsigned /*codePage*/) {
  const std::size_t slash = nativePath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(nativePath.substr(0, slash + 1));
}

}  // namespace quenlow
