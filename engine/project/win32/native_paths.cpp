// The native paths of listed names on Windows: the listed bytes as they are, a relative name taken
// with the project folder as the current folder (and as the current folder of its drive).
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/port.h"
#include "engine/files/path_text.h"
#include "engine/project/listed_names.h"

namespace quenlow {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDrive(std::string_view path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':'; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool SameDriveLetter(char a, char b) { return (a | 0x20) == (b | 0x20); }

// The root that a name beginning with a separator lies on: the drive ("C:") or the share
// ("\\\\server\\share") of "folder"; empty when "folder" names neither.
std::string_view RootOf(std::string_view folder) {
  if (HasDrive(folder)) return folder.substr(0, 2);
  if (folder.size() >= 2 && IsSeparator(folder[0]) && IsSeparator(folder[1])) {
    std::size_t end = folder.find_first_of("\\/", 2);                              // after the server
    if (end != std::string_view::npos) end = folder.find_first_of("\\/", end + 1);  // after the share
    return end == std::string_view::npos ? folder : folder.substr(0, end);
  }
  return {};
}

}  // namespace

NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir, unsigned codePage) {
  std::string resolved = ResolveListedName(listedName, projectDir, codePage);
  const bool byRule3 = listedName.find("..\\") == std::string_view::npos &&
                       FindLastOf(listedName, "\\:", codePage) != std::string_view::npos;
  if (!byRule3 || projectDir.empty()) return NativeName{true, std::move(resolved)};
  const std::string_view name = listedName;
  if (HasDrive(name)) {
    // "C:c.rtf" in "C:\Proj\": the drive's current folder would be the project folder.
    const bool driveRelative = name.size() == 2 || !IsSeparator(name[2]);
    if (driveRelative && HasDrive(projectDir) && SameDriveLetter(name[0], projectDir[0])) {
      return NativeName{true, std::string(projectDir) + std::string(name.substr(2))};
    }
    return NativeName{true, std::move(resolved)};
  }
  if (IsSeparator(name[0])) {
    if (name.size() >= 2 && IsSeparator(name[1])) return NativeName{true, std::move(resolved)};  // a share
    return NativeName{true, std::string(RootOf(projectDir)) + std::string(name)};
  }
  return NativeName{true, std::string(projectDir) + std::string(name)};
}

NativeName NativeRootFolder(std::string_view root, std::string_view projectDir, unsigned codePage) {
  std::string folder;
  if (HasDrive(root)) {
    const bool driveRelative = root.size() == 2 || !IsSeparator(root[2]);
    if (driveRelative && HasDrive(projectDir) && SameDriveLetter(root[0], projectDir[0])) {
      folder = std::string(projectDir) + std::string(root.substr(2));
    } else {
      folder = std::string(root);
    }
  } else if (!root.empty() && IsSeparator(root[0])) {
    const bool share = root.size() >= 2 && IsSeparator(root[1]);
    folder = share ? std::string(root) : std::string(RootOf(projectDir)) + std::string(root);
  } else {
    folder = std::string(projectDir) + std::string(root);
  }
  if (!folder.empty() && FindLastOf(folder, "\\:/", codePage) != folder.size() - 1) folder += '\\';
  return NativeName{true, std::move(folder)};
}

}  // namespace quenlow
