// The window tests' files on either system: a folder of their own and whole-file helpers. Paths are
// the system's own, with its separator ('\\' on Windows); in the relative names the tests give, '/'
// serves as the separator on every system.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace quenlow::gui {

// A fresh folder under the system's temporary folder, removed with its content afterwards; path()
// ends with the separator.
class TempDir {
 public:
  TempDir() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      const std::filesystem::path candidate = base / ("quenlow-gui-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        FPath = candidate.string() + static_cast<char>(std::filesystem::path::preferred_separator);
        break;
      }
    }
  }
  ~TempDir() {
    std::error_code ignored;
    // A folder that is current cannot be removed on Windows: an open dialog may have left one here.
    const std::string current = std::filesystem::current_path(ignored).string();
    if (current.rfind(FPath.substr(0, FPath.size() - 1), 0) == 0) {
      std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    }
    std::filesystem::remove_all(FPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return FPath; }
  // path() followed by "relative", its '/' turned into the system's separator.
  std::string operator/(const std::string& relative) const {
    std::string path = FPath + relative;
    for (char& c : path) {
      if (c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return path;
  }
  // Writes "bytes" to the file "relative", making the folders on the way; gives its path.
  std::string Write(const std::string& relative, const std::string& bytes) const {
    const std::string path = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::string FPath;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// An entry of any kind is at "path".
inline bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
         !error;
}

}  // namespace quenlow::gui
