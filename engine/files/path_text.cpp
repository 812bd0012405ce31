/*
 * Splits paths, derives backup names and folds letter case, all on bytes. One search, FindLastOf,
 * decides where a name or an extension begins, so stepping over double-byte characters is settled
 * there alone. The folder and the name are cut at the same offset, and joined again they give the
 * path back. Case folding stands apart: it takes UTF-8 and no code page.
 */
#include "engine/files/path_text.h"

#include "engine/files/file_io.h"
#include "engine/text/ascii.h"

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
  // Goes forward from the start, because only the bytes before it tell whether a byte is the
  // second of a pair. In code page 932 the bytes 83 5C are one character, so that 5C is no
  // backslash.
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
  // Searching separators and dot together tells whose dot it is: in "a.b/c" the last hit is the
  // slash at 3, so ".rtk" is appended.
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

std::string FoldWindowsCase(std::string_view utf8) {
  std::string folded(utf8);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    char& c = folded[i];
    c = AsciiLower(c);
    if (i + 1 >= folded.size()) break;
    const auto lead = static_cast<unsigned char>(c);
    const auto next = static_cast<unsigned char>(folded[i + 1]);
    // The range ends before 0x9F, ß, which is a small letter already. À, C3 80, becomes C3 A0.
    if (lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
      folded[i + 1] = static_cast<char>(next + 0x20);  // À..Þ (U+00C0..U+00DE) but ×
    } else if (lead == 0xC5 && (next == 0x92 || next == 0xA0 || next == 0xBD)) {
      folded[i + 1] = static_cast<char>(next + 1);  // Œ, Š, Ž
    } else if (lead == 0xC5 && next == 0xB8) {
      // The small ÿ lies under another lead byte, so both bytes change; the length stays two.
      c = static_cast<char>(0xC3);  // Ÿ (U+0178) to ÿ (U+00FF)
      folded[i + 1] = static_cast<char>(0xBF);
    } else {
      // Skips the step below, so the next byte is still examined as a letter or lead of its own.
      continue;
    }
    ++i;
  }
  return folded;
}

}  // namespace quenlow
