#include "engine/paths.h"

namespace quenlow {
namespace {

constexpr std::string_view kSeparators = "\\:/";

// Offset just past the last separator of "path", 0 when there is none.
std::size_t NameStart(std::string_view path) {
  const std::size_t last = path.find_last_of(kSeparators);
  return last == std::string_view::npos ? 0 : last + 1;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ToSlashes(std::string_view windowsPath) {
  std::string native(windowsPath);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string BackupPath(std::string_view path) {
  const std::size_t last = path.find_last_of("\\:/.");
  if (last != std::string_view::npos && path[last] == '.') {
    return std::string(path.substr(0, last)) + ".rtk";
  }
  return std::string(path) + ".rtk";
}

bool IsBackupPath(std::string_view path) {
  const std::size_t last = path.find_last_of("\\:/.");
  if (last == std::string_view::npos || path[last] != '.') return false;
  const std::string_view extension = path.substr(last);
  if (extension.size() != 4) return false;
  constexpr std::string_view kRtk = ".rtk";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = extension[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    if (lower != kRtk[i]) return false;
  }
  return true;
}

std::string ResolveListedName(std::string_view listedName, std::string_view projectDir) {
  if (listedName.find("..\\") != std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName.substr(3));
  }
  if (listedName.find_first_of("\\:") == std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName);
  }
  return std::string(listedName);
}

std::string CompilerReading(std::string_view listedName) {
  std::string_view name = listedName.substr(0, listedName.find(';'));
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(" \t");
  return std::string(name.substr(first, last - first + 1));
}

NativeName NativeListedPath(std::string_view listedName, std::string_view projectDir) {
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

}  // namespace quenlow
