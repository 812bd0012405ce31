// The native paths of listed names on POSIX systems: the backslashes of a listed name turned into
// '/', a relative name taken in the project folder, a drive letter or a share refused.
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/port.h"

namespace quenlow {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ToSlashes(std::string_view windowsPath) {
  std::string native(windowsPath);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace

NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir, unsigned /*codePage*/) {
  // The part of the resolved name that comes from the listed name; only its backslashes are
  // separators to convert; the project folder is native already.
  std::string_view rest = listedName;
  bool underProject = true;
  if (listedName.find("..\\") != std::string_view::npos) {
    rest = listedName.substr(3);
  } else if (listedName.find_first_of("\\:") != std::string_view::npos) {
    underProject = false;
    const bool drive = listedName.size() >= 2 && IsAsciiLetter(listedName[0]) && listedName[1] == ':';
    const bool share = listedName.substr(0, 2) == "\\\\";
    if (drive || share) return NativeName{false, std::string(listedName)};
  }
  std::string native = ToSlashes(rest);
  if (underProject || native.empty() || native.front() != '/') native.insert(0, projectDir);
  return NativeName{true, std::move(native)};
}

NativeName NativeRootFolder(std::string_view root, std::string_view projectDir, unsigned /*codePage*/) {
  const bool drive = root.size() >= 2 && IsAsciiLetter(root[0]) && root[1] == ':';
  const bool share = root.substr(0, 2) == "\\\\";
  if (drive || share) return NativeName{false, std::string(root)};
  std::string folder = ToSlashes(root);
  if (folder.empty() || folder.front() != '/') folder.insert(0, projectDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return NativeName{true, std::move(folder)};
}

}  // namespace quenlow
