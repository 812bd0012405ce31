#include "engine/HpjFiles.h"

#include <cerrno>
#include <system_error>

#include "engine/ascii.h"
#include "engine/error.h"
#include "engine/file_io.h"

namespace quenlow {

std::vector<std::string> SplitProjectLines(const std::string& bytes) {
  std::vector<std::string> lines;
  const std::size_t end = bytes.find('\0');  // a NUL byte ends the text
  const std::size_t size = end == std::string::npos ? bytes.size() : end;
  std::size_t begin = 0;
  while (begin < size) {
    std::size_t stop = bytes.find_first_of("\r\n", begin);
    if (stop == std::string::npos || stop > size) stop = size;
    lines.emplace_back(bytes, begin, stop - begin);
    begin = stop;
    if (begin < size) {
      begin += (bytes[begin] == '\r' && begin + 1 < size && bytes[begin + 1] == '\n') ? std::size_t{2} : std::size_t{1};
    }
  }
  return lines;
}

THpjFile::THpjFile(const std::string& fileName) : FFileName(fileName) {
  std::string bytes;
  if (!files::ReadFile(FFileName, bytes)) throw Error(FormatPath(kCannotOpenFile, FFileName),
                                                     std::generic_category().message(ENOENT));
  FLines = SplitProjectLines(bytes);
}

void THpjFile::GetFiles(std::vector<std::string>& target) const { GetSectionLines("[FILES]", target); }

void THpjFile::GetSectionLines(const std::string& header, std::vector<std::string>& target) const {
  auto line = FLines.begin();
  while (line != FLines.end() && !files::EqualsIgnoringCase(*line, header)) ++line;
  if (line == FLines.end()) return;
  for (++line; line != FLines.end(); ++line) {
    if (line->empty() || line->front() == ';') continue;
    if (line->front() == '[') break;
    target.push_back(*line);
  }
}

namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void THpjFile::GetRoots(std::vector<std::string>& target) const {
  std::vector<std::string> options;
  GetSectionLines("[OPTIONS]", options);
  for (const std::string& line : options) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!EqualsIgnoringAsciiCase(Trimmed(std::string_view(line).substr(0, equals)), "ROOT")) continue;
    std::string_view value = std::string_view(line).substr(equals + 1);
    value = value.substr(0, value.find(';'));
    for (;;) {
      const std::size_t comma = value.find(',');
      const std::string_view folder = Trimmed(value.substr(0, comma));
      if (!folder.empty()) target.emplace_back(folder);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
}

}  // namespace quenlow
