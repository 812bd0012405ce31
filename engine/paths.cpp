#include "engine/paths.h"

#include "engine/ascii.h"
#include "engine/file_io.h"

namespace quenlow {
namespace {

constexpr std::string_view kSeparators = "\\:/";
constexpr std::string_view kSeparatorsAndDot = "\\:/.";

// Offset just past the last separator of "path", 0 when there is none.
std::size_t NameStart(std::string_view path, unsigned codePage) {
  const std::size_t last = FindLastOf(path, kSeparators, codePage);
  return last == std::string_view::npos ? 0 : last + 1;
}

}  // namespace

std::size_t FindLastOf(std::string_view path, std::string_view bytes, unsigned codePage) {
  if (!files::HasLeadBytes(codePage)) return path.find_last_of(bytes);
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

std::string ExtractFilePath(std::string_view path, unsigned codePage) {
  return std::string(path.substr(0, NameStart(path, codePage)));
}

std::string ExtractFileName(std::string_view path, unsigned codePage) {
  return std::string(path.substr(NameStart(path, codePage)));
}

std::string BackupPath(std::string_view path, unsigned codePage) {
  const std::size_t last = FindLastOf(path, kSeparatorsAndDot, codePage);
  if (last != std::string_view::npos && path[last] == '.') {
    return std::string(path.substr(0, last)) + ".rtk";
  }
  return std::string(path) + ".rtk";
}

bool IsBackupPath(std::string_view path, unsigned codePage) {
  const std::size_t last = FindLastOf(path, kSeparatorsAndDot, codePage);
  if (last == std::string_view::npos || path[last] != '.') return false;
  return EqualsIgnoringAsciiCase(path.substr(last), ".rtk");
}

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

std::string CompilerReading(std::string_view listedName) {
  std::string_view name = listedName.substr(0, listedName.find(';'));
  const std::size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(" \t");
  return std::string(name.substr(first, last - first + 1));
}


bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    int length = 1;
    char32_t code = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code = lead & 0x07u;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code = lead & 0x0Fu;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;  // a continuation byte, an overlong lead (0xC0, 0xC1) or no lead at all
    }
    if (bytes.size() - i < static_cast<std::size_t>(length)) return false;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  // The code points of 0x80..0x9F; the rest of the high half is Latin-1.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    const char32_t code = (byte >= 0x80 && byte < 0xA0) ? kHigh[byte - 0x80] : byte;
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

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


}  // namespace quenlow
