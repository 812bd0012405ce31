// The system-dependent text rules on POSIX systems: ASCII letter case, single-byte names.
#include "engine/ascii.h"
#include "engine/file_io.h"

namespace quenlow::files {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

bool IsLeadByte(unsigned /*codePage*/, unsigned char /*byte*/) { return false; }

bool HasLeadBytes(unsigned /*codePage*/) { return false; }

}  // namespace quenlow::files
