// Escaping for the terminal: the same on every platform, but for what the system's terminal makes of
// the bytes from 0x80 up (kHighBytesAreCharacters: posix/terminal_rules.h or win32/terminal_rules.h,
// the system's own found first).
#include "cli/terminal.h"
#include "encoding/encoding.h"
#include "terminal_rules.h"

namespace quenlow::cli {
namespace {

void AppendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: break;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string TerminalSafe(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        AppendEscape(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    if (kHighBytesAreCharacters) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
      // U+0080..U+009F: a terminal in a UTF-8 locale takes these for C1 controls.
      AppendEscape(out, byte);
      AppendEscape(out, static_cast<unsigned char>(bytes[i + 1]));
    } else if (length > 0) {
      out.append(bytes.substr(i, length));
    } else if (byte <= 0x9F) {
      AppendEscape(out, byte);  // a C1 control to a terminal with 8-bit characters
    } else {
      out += static_cast<char>(byte);  // a character of an 8-bit code page, harmless
    }
    i += length > 0 ? length : 1;
  }
  return out;
}

}  // namespace quenlow::cli
