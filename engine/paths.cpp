#include "engine/paths.h"

#include "engine/ascii.h"
#include "engine/file_io.h"

namespace quenlow {
namespace {

constexpr std::string_view kSeparators = "\\:/";
constexpr std::string_view kSeparatorsAndDot = "\\:/.";

#ifdef _WIN32
// The offset of the last byte of "path" that is one of "bytes" and no second byte of a double-byte
// character of "codePage"; npos when there is none.
std::size_t FindLastOf(std::string_view path, std::string_view bytes, unsigned codePage) {
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (files::IsLeadByte(codePage, static_cast<unsigned char>(path[i]))) {
      ++i;  // its second byte is part of the same character
    } else if (bytes.find(path[i]) != std::string_view::npos) {
      last = i;
    }
  }
  return last;
}
#else
std::size_t FindLastOf(std::string_view path, std::string_view bytes, unsigned /*codePage*/) {
  return path.find_last_of(bytes);
}
#endif

// Offset just past the last separator of "path", 0 when there is none.
std::size_t NameStart(std::string_view path, unsigned codePage) {
  const std::size_t last = FindLastOf(path, kSeparators, codePage);
  return last == std::string_view::npos ? 0 : last + 1;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

#ifndef _WIN32
std::string ToSlashes(std::string_view windowsPath) {
  std::string native(windowsPath);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}
#endif

}  // namespace

// The code page parameter of the Windows forms; POSIX names hold no double-byte characters.
#ifdef _WIN32
#define QUENLOW_CODE_PAGE_PARAMETER , unsigned codePage
#define QUENLOW_CODE_PAGE codePage
#else
#define QUENLOW_CODE_PAGE_PARAMETER
#define QUENLOW_CODE_PAGE 0u
#endif

std::string ExtractFilePath(std::string_view path QUENLOW_CODE_PAGE_PARAMETER) {
  return std::string(path.substr(0, NameStart(path, QUENLOW_CODE_PAGE)));
}

std::string ExtractFileName(std::string_view path QUENLOW_CODE_PAGE_PARAMETER) {
  return std::string(path.substr(NameStart(path, QUENLOW_CODE_PAGE)));
}

std::string BackupPath(std::string_view path QUENLOW_CODE_PAGE_PARAMETER) {
  const std::size_t last = FindLastOf(path, kSeparatorsAndDot, QUENLOW_CODE_PAGE);
  if (last != std::string_view::npos && path[last] == '.') {
    return std::string(path.substr(0, last)) + ".rtk";
  }
  return std::string(path) + ".rtk";
}

bool IsBackupPath(std::string_view path QUENLOW_CODE_PAGE_PARAMETER) {
  const std::size_t last = FindLastOf(path, kSeparatorsAndDot, QUENLOW_CODE_PAGE);
  if (last == std::string_view::npos || path[last] != '.') return false;
  return EqualsIgnoringAsciiCase(path.substr(last), ".rtk");
}

std::string ResolveListedName(std::string_view listedName, std::string_view projectDir QUENLOW_CODE_PAGE_PARAMETER) {
  // No byte of "..\" can be the second byte of a double-byte character: a '.' is never a first one.
  if (listedName.find("..\\") != std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName.substr(3));
  }
  if (FindLastOf(listedName, "\\:", QUENLOW_CODE_PAGE) == std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName);
  }
  return std::string(listedName);
}

bool IsRelativeListedName(std::string_view listedName QUENLOW_CODE_PAGE_PARAMETER) {
  if (listedName.find("..\\") != std::string_view::npos) return true;
  if (FindLastOf(listedName, "\\:", QUENLOW_CODE_PAGE) == std::string_view::npos) return true;
  const bool drive = listedName.size() >= 2 && IsAsciiLetter(listedName[0]) && listedName[1] == ':';
  return !drive && listedName.front() != '\\' && listedName.front() != '/';
}

std::string CompilerReading(std::string_view listedName) {
  std::string_view name = listedName.substr(0, listedName.find(';'));
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(" \t");
  return std::string(name.substr(first, last - first + 1));
}

#ifdef _WIN32
std::string NativeFolder(std::string_view nativePath, unsigned codePage) {
  return ExtractFilePath(nativePath, codePage);
}
#else
std::string NativeFolder(std::string_view nativePath) {
  const std::size_t slash = nativePath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(nativePath.substr(0, slash + 1));
}
#endif

std::string FoldWindowsCase(std::string_view utf8) {
  std::string folded(utf8);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char& c = folded[i];
    c = AsciiLower(c);
    if (i + 1 >= folded.size()) break;
    const auto lead = static_cast<unsigned char>(c);
    const auto next = static_cast<unsigned char>(folded[i + 1]);
    if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      folded[i + 1] = static_cast<char>(next + 0x20);  // À..Þ (U+00C0..U+00DE) but ×
    } else if (lead == 0xC5 && (next == 0x92 || next == 0xA0 || next == 0xBD)) {
      folded[i + 1] = static_cast<char>(next + 1);  // Œ, Š, Ž
    } else if (lead == 0xC5 && next == 0xB8) {
      c = static_cast<char>(0xC3);  // Ÿ (U+0178) to ÿ (U+00FF)
      folded[i + 1] = static_cast<char>(0xBF);
    } else {
      continue;
    }
    ++i;
  }
  return folded;
}

#ifdef _WIN32
namespace {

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
  if (!folder.empty() && FindLastOf(folder, kSeparators, codePage) != folder.size() - 1) folder += '\\';
  return NativeName{true, std::move(folder)};
}
#else
NativeName NativeRootFolder(std::string_view root, std::string_view projectDir) {
  const bool drive = root.size() >= 2 && IsAsciiLetter(root[0]) && root[1] == ':';
  const bool share = root.substr(0, 2) == "\\\\";
  if (drive || share) return NativeName{false, std::string(root)};
  std::string folder = ToSlashes(root);
  if (folder.empty() || folder.front() != '/') folder.insert(0, projectDir);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return NativeName{true, std::move(folder)};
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

#endif

#undef QUENLOW_CODE_PAGE_PARAMETER
#undef QUENLOW_CODE_PAGE

}  // namespace quenlow
