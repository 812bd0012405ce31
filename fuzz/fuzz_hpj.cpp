// Fuzz target for the project reader on arbitrary bytes: the bytes go to a real file, THpjFile reads
// it, and GetFiles and GetSectionLines must give what a plain model of the line splitting and of the
// section walk gives (GetFiles where the section holds no #include line). Every entry is a line of the input holding no CR, LF or NUL.
//
// Input layout: byte 0 chooses the header. With bit 7 set, the header is a line of the file (chosen
// by the low bits) with its ASCII letters' case changed by bits 5 and 6; otherwise it is the next
// (byte 0 mod 32) bytes. The rest is the project file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/project/HpjFiles.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// One temporary file per process, rewritten for every input and removed at exit.
const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quenlow-fuzz-hpj-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) Fail("mkstemp failed");
    ::close(fd);
    static std::string remove;
    remove = pattern;
    std::atexit([] { ::unlink(remove.c_str()); });
    return pattern;
  }();
  return path;
}

void WriteScratch(const std::string& bytes) {
  const int fd = ::open(ScratchPath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) Fail("cannot open the scratch file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail("cannot write the scratch file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Lines of a project file: the text ends at the first NUL; CR LF is one line end, any other CR or LF
// one line end by itself; bytes after the last line end form a last line.
std::vector<std::string> ModelLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string current;
  bool open = false;  // bytes have come since the last line end
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\0') break;
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    current += c;
    open = true;
  }
  if (open) lines.push_back(current);
  return lines;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line without the blanks and tabs at its start.
std::string Unindented(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.substr(i);
}

// A header line as it is compared: from its first ';' on cut off, and blanks and tabs around it too.
std::string HeaderPart(const std::string& line) {
  std::string part = Unindented(line.substr(0, line.find(';')));
  while (!part.empty() && IsBlank(part.back())) part.pop_back();
  return part;
}

std::vector<std::string> ModelSection(const std::vector<std::string>& lines, const std::string& header) {
  std::vector<std::string> entries;
  std::size_t i = 0;
  while (i < lines.size() && !(Unindented(lines[i]).starts_with('[') && SameIgnoringAsciiCase(HeaderPart(lines[i]), header))) {
    ++i;
  }
  if (i == lines.size()) return entries;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string unindented = Unindented(line);
    if (line.empty() || unindented.starts_with(';')) continue;
    if (unindented.starts_with('[')) break;
    entries.push_back(line);
  }
  return entries;
}

// An entry that may be an #include, which reads another file: the model leaves those to the tests.
bool MayInclude(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::string unindented = Unindented(entry);
    if (unindented.size() >= 8 && SameIgnoringAsciiCase(unindented.substr(0, 8), "#INCLUDE")) return true;
  }
  return false;
}

// Checks one answer of the reader: the row that was there first stays, then the model's entries, each
// a line of the input without CR, LF or NUL.
void CheckEntries(const std::vector<std::string>& got, const std::vector<std::string>& expected,
                  const std::string& bytes) {
  if (got.empty() || got[0] != "earlier row") Fail("the row held before was not kept in front");
  if (got.size() != expected.size() + 1) Fail("entry count differs from the model");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string& entry = got[i + 1];
    if (entry != expected[i]) Fail("entry differs from the model");
    if (entry.empty()) Fail("empty entry");
    if (entry.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) Fail("entry holds CR, LF or NUL");
    if (std::search(bytes.begin(), bytes.end(), entry.begin(), entry.end()) == bytes.end()) {
      Fail("entry is not in the input");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  std::size_t offset = 1;
  std::string header;
  if ((choice & 0x80) == 0) {
    const std::size_t want = std::min<std::size_t>(choice % 32u, size - offset);
    header.assign(reinterpret_cast<const char*>(data + offset), want);
    offset += want;
  }
  const std::string bytes(reinterpret_cast<const char*>(data + offset), size - offset);

  const std::vector<std::string> lines = ModelLines(bytes);
  if (quenlow::SplitProjectLines(bytes) != lines) Fail("SplitProjectLines differs from the model");
  if ((choice & 0x80) != 0) {
    header = lines.empty() ? std::string("[FILES]") : lines[(choice & 0x1fu) % lines.size()];
    for (char& c : header) {
      if ((choice & 0x20) != 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if ((choice & 0x40) != 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
  }

  WriteScratch(bytes);
  try {
    const quenlow::THpjFile reader(ScratchPath());
    const std::vector<std::string> listed = ModelSection(lines, "[FILES]");
    if (!MayInclude(listed)) {
      std::vector<std::string> files{"earlier row"};
      reader.GetFiles(files);
      CheckEntries(files, listed, bytes);
    }
    std::vector<std::string> section{"earlier row"};
    reader.GetSectionLines(header, section);
    CheckEntries(section, ModelSection(lines, header), bytes);
  } catch (const quenlow::Error& e) {
    std::fprintf(stderr, "reading a regular file failed: %s\n", e.what());
    std::abort();
  }
  return 0;
}
