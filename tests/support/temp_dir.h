// Test support: a fresh folder per test and whole-file helpers on byte strings.
#pragma once

#include <string>
#include <vector>

namespace quenlow::testing {

// A new empty folder under the system's temporary folder, removed with everything in it when the
// object goes. path() ends with the system's separator: '/', or '\\' on Windows (where '/' in
// "relative" names serves as a separator too). temp_dir.cpp is the POSIX implementation,
// temp_dir_win32.cpp the Windows one.
class TempDir {
 public:
  TempDir();
  // A new empty folder in the existing folder "parent" (on another file system, say), removed as the
  // other.
  explicit TempDir(const std::string& parent);
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  // path() followed by "relative".
  std::string operator/(const std::string& relative) const { return path_ + relative; }
  // Writes "bytes" to path() + "relative", making the folders on the way.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  // The names in the folder path() + "relative", sorted, without "." and "..".
  std::vector<std::string> List(const std::string& relative = "") const;

 private:
  std::string path_;
};

// Copies the folder "from" with everything in it into the existing folder "to" (which may end with a
// separator: std::filesystem::copy cannot take that on Windows).
void CopyTree(const std::string& from, const std::string& to);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);  // an entry of any kind, dangling links included

// The whole content of every regular file under "folder", by relative path: a snapshot to compare.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder);

}  // namespace quenlow::testing
