// Test support: entries that are not regular files, for the cases where a project or one of its
// files is something that cannot be read as a file.
#pragma once

#include <string>

namespace quenlow::testing {

// Makes a Unix-domain socket entry at "path" (bound, then closed: the entry stays). A failure fails
// the current test.
void MakeSocket(const std::string& path);

}  // namespace quenlow::testing
