// The system's text for a Win32 error code, as the user reads it in a message's cause.
#pragma once

#include <string>

namespace quenlow::files::win32 {

// The system's message text for "error" without its line end and full stop, or "locked by another
// program" for a file that another program has open (a sharing or lock violation); "system error N"
// where the system has no text.
std::string Reason(unsigned long error);

}  // namespace quenlow::files::win32
