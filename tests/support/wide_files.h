// Test support on Windows: folders and whole files at native paths in UTF-8, through the ...W
// functions, so that a test can make a folder outside the ANSI code page ("Ελληνικά") or a path
// longer than MAX_PATH, which the ...A helpers of temp_dir.h cannot.
#pragma once

#include <optional>
#include <string>

namespace quenlow::testing {

// A folder under the system's temporary folder whose path holds Greek letters ("greek") and is
// longer than MAX_PATH ("long"), or both; made on construction, removed with everything in it when
// it goes. path() ends in '\\'.
class WideDir {
 public:
  WideDir(bool greek, bool longPath);
  WideDir(const WideDir&) = delete;
  WideDir& operator=(const WideDir&) = delete;
  ~WideDir();

  const std::string& path() const { return path_; }

  // Writes "bytes" to the file "relative" (folders made as needed); returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string top_;   // the folder made under the temporary folder, removed at the end
  std::string path_;  // the folder the test works in
};

// The bytes of the file at "path", nullopt when it cannot be read.
std::optional<std::string> ReadWide(const std::string& path);

}  // namespace quenlow::testing
