// The system-dependent text rules on Windows: the user's locale for letter case, the ANSI code
// page's double-byte characters for names, folders as projects write them.
#include <windows.h>

#include <limits>

#include "engine/base/port.h"
#include "engine/files/path_text.h"

namespace quenlow::files {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  // Both lengths are given, so the whole of each string counts, a NUL byte included.
  return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool HasLeadBytes(unsigned /*codePage*/) { return true; }  // a byte is looked at as IsLeadByte does

bool IsLeadByte(unsigned codePage, unsigned char byte) {
  return ::IsDBCSLeadByteEx(codePage == 0 ? CP_ACP : codePage, byte) != FALSE;
}

}  // namespace quenlow::files

namespace quenlow {

std::string NativeFolder(std::string_view nativePath, unsigned codePage) { return ExtractFilePath(nativePath, codePage); }

}  // namespace quenlow
