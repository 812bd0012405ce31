// Test support: the file layer's refusal of a temporary file's name too long for the system, the
// same on every system; each system's file-layer tests make the folder of the length wanted.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace quenlow::testing {

// "a.rtf" in the folder "relative" of "dir" (a name ending in the separator), holding "original", is
// repaired (to "repaired") through each way into the rewrite: the check of its names, --check's
// prediction and the rewrite itself. Where the temporary file's name beside it "fits", each goes
// through: the file is repaired, its backup holds the original. Otherwise each refuses it as
// "Cannot create file" because "the temporary file's name beside it is too long", and nothing is
// made: the file holds its original and the folder nothing else.
void ExpectTheTemporaryNameChecked(const TempDir& dir, const std::string& relative, bool fits,
                                   const std::string& original, const std::string& repaired);

}  // namespace quenlow::testing
