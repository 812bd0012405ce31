// The system-dependent text rules on Windows: the user's locale for letter case, the ANSI code
// page's double-byte characters for names, folders as projects write them (native paths are
// UTF-8, wide.h).
#include <windows.h>

#include <limits>

#include "engine/base/port.h"
#include "engine/files/path_text.h"
#include "encoding/encoding.h"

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

// A byte is looked at as IsLeadByte does; UTF-8, the code page of native paths, has no lead bytes in
// this sense (no byte of a character's sequence is ever a separator or a dot).
bool HasLeadBytes(unsigned codePage) { return codePage != CP_UTF8; }

bool IsLeadByte(unsigned codePage, unsigned char byte) {
  return codePage != CP_UTF8 && ::IsDBCSLeadByteEx(codePage == 0 ? CP_ACP : codePage, byte) != FALSE;
}

}  // namespace quenlow::files

namespace quenlow {

// A native path is UTF-8 (wide.h), split where no byte of a character is a separator; one that is no
// UTF-8 is in the ANSI code page ("codePage").
std::string NativeFolder(std::string_view nativePath, unsigned codePage) {
  return ExtractFilePath(nativePath, IsValidUtf8(nativePath) ? CP_UTF8 : codePage);
}

}  // namespace quenlow
