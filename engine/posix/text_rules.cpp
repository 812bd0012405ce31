// The system-dependent text rules on POSIX systems: ASCII letter case, single-byte names.
#include "engine/file_io.h"

namespace quenlow::files {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - ('a' - 'A'));
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - ('a' - 'A'));
    if (x != y) return false;
  }
  return true;
}

bool IsLeadByte(unsigned /*codePage*/, unsigned char /*byte*/) { return false; }

}  // namespace quenlow::files
