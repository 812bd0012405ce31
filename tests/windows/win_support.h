// Test support on Windows only: the paths under which Wine shows the host's files. Folders, whole
// files, locks and child processes are the shared support's (tests/support).
#pragma once

#include <string>

namespace quenlow::testing {

// The Windows path under which Wine shows the POSIX path "path" (its Z: drive maps "/"); "path"
// itself when it is no POSIX path.
std::string FromHostPath(const std::string& path);

}  // namespace quenlow::testing
