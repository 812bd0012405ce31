// The native paths of listed names on Windows: the listed name, in UTF-8 like the project folder
// (wide.h), a relative name taken with the project folder as the current folder (and as the
// current folder of its drive).
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "encoding/encoding.h"
#include "engine/base/port.h"
#include "engine/files/path_text.h"
#include "engine/files/win32/wide.h"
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

// Part of a listed name in the encoding of the folder it is joined to: UTF-8, converted once from
// the project's code page here; the bytes as listed beside a folder that is itself in the ANSI code
// page (not valid UTF-8), so that the whole path stays in one encoding.
class Joined {
 public:
  Joined(std::string_view projectDir, unsigned codePage)
      : utf8_(IsValidUtf8(projectDir)), codePage_(codePage) {}

  std::string operator()(std::string_view part) const {
    return utf8_ ? files::win32::CodePageToUtf8(part, codePage_) : std::string(part);
  }

  // The code page in which the joined path is split.
  unsigned CodePage() const { return utf8_ ? CP_UTF8 : codePage_; }

 private:
  bool utf8_;
  unsigned codePage_;
};

}  // namespace

NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir, unsigned codePage) {
  const Joined listed(projectDir, codePage);
  const std::string_view name = listedName;
  const std::string folder(projectDir);
  // The rules of ResolveListedName, with the listed part converted.
  if (name.find("..\\") != std::string_view::npos) return NativeName{true, folder + listed(name.substr(3))};
  if (FindLastOf(name, "\\:", codePage) == std::string_view::npos) return NativeName{true, folder + listed(name)};
  // Rule 3: the name as written, relative ones taken from the project folder.
  if (projectDir.empty()) return NativeName{true, listed(name)};
  if (HasDrive(name)) {
    // "C:c.rtf" in "C:\Proj\": the drive's current folder would be the project folder.
    const bool driveRelative = name.size() == 2 || !IsSeparator(name[2]);
    if (driveRelative && HasDrive(projectDir) && SameDriveLetter(name[0], projectDir[0])) {
      return NativeName{true, folder + listed(name.substr(2))};
    }
    return NativeName{true, listed(name)};
  }
  if (IsSeparator(name[0])) {
    if (name.size() >= 2 && IsSeparator(name[1])) return NativeName{true, listed(name)};  // a share
    return NativeName{true, std::string(RootOf(projectDir)) + listed(name)};
  }
  return NativeName{true, folder + listed(name)};
}

NativeName NativeRootFolder(std::string_view root, std::string_view projectDir, unsigned codePage) {
  const Joined listed(projectDir, codePage);
  std::string folder;
  if (HasDrive(root)) {
    const bool driveRelative = root.size() == 2 || !IsSeparator(root[2]);
    if (driveRelative && HasDrive(projectDir) && SameDriveLetter(root[0], projectDir[0])) {
      folder = std::string(projectDir) + listed(root.substr(2));
    } else {
      folder = listed(root);
    }
  } else if (!root.empty() && IsSeparator(root[0])) {
    const bool share = root.size() >= 2 && IsSeparator(root[1]);
    folder = share ? listed(root) : std::string(RootOf(projectDir)) + listed(root);
  } else {
    folder = std::string(projectDir) + listed(root);
  }
  if (!folder.empty() && FindLastOf(folder, "\\:/", listed.CodePage()) != folder.size() - 1) folder += '\\';
  return NativeName{true, std::move(folder)};
}

}  // namespace quenlow
