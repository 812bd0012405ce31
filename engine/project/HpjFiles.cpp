#include "engine/project/HpjFiles.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/base/error.h"
#include "engine/files/file_io.h"
#include "engine/files/path_text.h"
#include "engine/project/listed_names.h"
#include "engine/text/ascii.h"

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
  files::FileStamp stamp;
  if (!files::ReadFile(FFileName, bytes, &stamp)) {
    throw Error::CannotOpen(FFileName, std::generic_category().message(ENOENT));
  }
  FLines = SplitProjectLines(bytes);
  FId = stamp.id;
}

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The first byte of a line other than a blank or tab, or 0 when there is none.
char FirstNonBlank(std::string_view line) {
  const std::size_t first = line.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? '\0' : line[first];
}

// Whether the line is a header equal to "header": blanks around it and a comment after it cut off.
bool IsHeader(std::string_view line, std::string_view header) {
  if (FirstNonBlank(line) != '[') return false;
  return files::EqualsIgnoringCase(Trimmed(line.substr(0, line.find(';'))), header);
}

// The file an "#include" line names, or nothing when the line is no #include.
std::optional<std::string> IncludedName(std::string_view line) {
  line = Trimmed(line);
  constexpr std::string_view kInclude = "#include";
  if (line.size() < kInclude.size() || !EqualsIgnoringAsciiCase(line.substr(0, kInclude.size()), kInclude)) {
    return std::nullopt;
  }
  std::string_view rest = line.substr(kInclude.size());
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t' && rest.front() != '<' && rest.front() != '"') {
    return std::nullopt;  // "#includes", "#include-x": no #include
  }
  rest = Trimmed(rest);
  if (!rest.empty() && (rest.front() == '<' || rest.front() == '"')) {
    const char close = rest.front() == '<' ? '>' : '"';
    rest.remove_prefix(1);
    rest = rest.substr(0, rest.find(close));
  }
  return std::string(rest);
}

std::string At(std::size_t line, const std::string& file) {
  return ", at line " + std::to_string(line) + " of " + file;
}

// Reads the entries of "lines" (those of "file", each with its line number from 0) into "target",
// following their #include lines. "open" holds the files being read, the project first.
void ReadEntries(const std::vector<std::pair<std::size_t, std::string>>& lines, const std::string& file,
                 const std::string& includedFrom, const std::string& projectDir, std::vector<files::FileId>& open,
                 std::vector<THpjEntry>& target) {
  for (const auto& [number, line] : lines) {
    const std::optional<std::string> name = IncludedName(line);
    if (!name) {
      target.push_back(THpjEntry{line, includedFrom, number + 1});
      continue;
    }
    std::string path = NativeRootFolder(*name, projectDir).path;
    if (!path.empty()) path.pop_back();  // the folder's separator, added after the name
    if (open.size() > static_cast<std::size_t>(kMaxIncludeDepth)) {
      throw Error("Cannot include file " + path + " more than " + std::to_string(kMaxIncludeDepth) + " deep" +
                  At(number + 1, file));
    }
    std::string bytes;
    files::FileStamp stamp;
    bool read = false;
    std::string cause = std::generic_category().message(ENOENT);
    try {
      read = files::ReadFile(path, bytes, &stamp);
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::CannotOpen) throw;
      cause = e.cause();
    }
    if (!read) {
      throw Error(ErrorKind::CannotOpen, FormatPath(kCannotOpenFile, path) + ", included" + At(number + 1, file).substr(1),
                  cause);
    }
    if (std::find(open.begin(), open.end(), stamp.id) != open.end()) {
      throw Error("Cannot include file " + path + " in itself" + At(number + 1, file));
    }
    std::vector<std::pair<std::size_t, std::string>> included;
    const std::vector<std::string> split = SplitProjectLines(bytes);
    for (std::size_t k = 0; k < split.size(); ++k) {
      const char first = FirstNonBlank(split[k]);
      if (split[k].empty() || first == ';') continue;
      included.emplace_back(k, split[k]);
    }
    open.push_back(stamp.id);
    ReadEntries(included, path, path, projectDir, open, target);
    open.pop_back();
  }
}

}  // namespace

void THpjFile::GetFiles(std::vector<std::string>& target) const {
  std::vector<THpjEntry> entries;
  GetFileEntries(entries);
  for (THpjEntry& entry : entries) target.push_back(std::move(entry.name));
}

void THpjFile::GetFileEntries(std::vector<THpjEntry>& target) const {
  std::vector<std::pair<std::size_t, std::string>> lines;
  SectionLines("[FILES]", lines);
  std::vector<THpjEntry> entries;
  std::vector<files::FileId> open = {FId};
  ReadEntries(lines, FFileName, {}, NativeFolder(FFileName), open, entries);
  target.insert(target.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
}

void THpjFile::GetSectionLines(const std::string& header, std::vector<std::string>& target) const {
  std::vector<std::pair<std::size_t, std::string>> lines;
  SectionLines(header, lines);
  for (auto& line : lines) target.push_back(std::move(line.second));
}

void THpjFile::SectionLines(const std::string& header, std::vector<std::pair<std::size_t, std::string>>& target) const {
  std::size_t k = 0;
  while (k < FLines.size() && !IsHeader(FLines[k], header)) ++k;
  if (k == FLines.size()) return;
  for (++k; k < FLines.size(); ++k) {
    const std::string& line = FLines[k];
    const char first = FirstNonBlank(line);
    if (line.empty() || first == ';') continue;
    if (first == '[') break;
    target.emplace_back(k, line);
  }
}

void THpjFile::GetRoots(std::vector<std::string>& target) const { FolderOption("ROOT", target); }

void THpjFile::GetBitmapRoots(std::vector<std::string>& target) const { FolderOption("BMROOT", target); }

void THpjFile::GetBitmaps(std::vector<std::string>& target) const {
  std::vector<std::string> lines;
  GetSectionLines("[BITMAPS]", lines);
  for (const std::string& line : lines) {
    std::string name = CompilerReading(line);
    if (!name.empty()) target.push_back(std::move(name));
  }
}

void THpjFile::FolderOption(std::string_view option, std::vector<std::string>& target) const {
  std::vector<std::string> options;
  GetSectionLines("[OPTIONS]", options);
  for (const std::string& line : options) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!EqualsIgnoringAsciiCase(Trimmed(std::string_view(line).substr(0, equals)), option)) continue;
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

HpjProject ReadProject(const std::string& path, std::string folder) {
  HpjProject project;
  project.path = path;
  project.folder = std::move(folder);
  const THpjFile hpj(path);
  hpj.GetFileEntries(project.entries);
  project.names.reserve(project.entries.size());
  for (const THpjEntry& entry : project.entries) project.names.push_back(entry.name);
  hpj.GetRoots(project.roots);
  hpj.GetBitmapRoots(project.bitmapRoots);
  hpj.GetBitmaps(project.bitmaps);
  return project;
}

}  // namespace quenlow
