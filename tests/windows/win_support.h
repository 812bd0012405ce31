// Test support on Windows: a fresh folder per test, whole files as byte strings through the ...A
// functions, and a file held open by another process.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace quenlow::testing {

// A new empty folder under the system's temporary folder, removed with everything in it when the
// object goes. path() ends with '\'.
class WinTempDir {
 public:
  WinTempDir();
  // A new empty folder "name" (ending with '\') in "parent", which must exist.
  WinTempDir(const std::string& parent, const std::string& name);
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;
  ~WinTempDir();

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + relative; }
  // Writes "bytes" to path() + "relative"; the folders on the way must exist.
  std::string Write(const std::string& relative, const std::string& bytes) const;
  // The names in the folder, sorted, without "." and "..".
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);

// The Windows path under which Wine shows the POSIX path "path" (its Z: drive maps "/"); "path"
// itself when it is no POSIX path.
std::string FromHostPath(const std::string& path);

// Holds "path" open with share mode 0 from construction until the object goes: in a child process
// (this test program started again) or, with "sameProcess", through a second handle of this one,
// which share mode 0 refuses just as well. The constructor returns once the file is open; a
// failure fails the current test.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path, bool sameProcess = false);
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen();

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  HANDLE release_ = nullptr;
};

// The child's side of HeldOpen: when this program was started with "--hold-open PATH EVENT",
// opens PATH, signals EVENT-held and waits for EVENT-release; returns its exit code. Returns -1
// for any other command line.
int RunHoldOpenChild(int argc, char** argv);

}  // namespace quenlow::testing
