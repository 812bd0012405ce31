#include "engine/project/listed_names.h"

#include "engine/files/path_text.h"

namespace quenlow {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string ResolveListedName(std::string_view listedName, std::string_view projectDir, unsigned codePage) {
  // No byte of "..\" can be the second byte of a double-byte character: a '.' is never a first one.
  if (listedName.find("..\\") != std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName.substr(3));
  }
  if (FindLastOf(listedName, "\\:", codePage) == std::string_view::npos) {
    return std::string(projectDir) + std::string(listedName);
  }
  return std::string(listedName);
}

bool IsRelativeListedName(std::string_view listedName, unsigned codePage) {
  if (listedName.find("..\\") != std::string_view::npos) return true;
  if (FindLastOf(listedName, "\\:", codePage) == std::string_view::npos) return true;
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

}  // namespace quenlow
