// Text helpers that the engine, quenlow-cli and the window framework share: UTF-8 validity, the
// Windows-1252 code page read into UTF-8, and the full stop of a report. Byte strings in, byte
// strings out; no dependency beyond the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow {

// The length of the well-formed UTF-8 sequence at the start of "bytes" (1 for an ASCII byte; no
// overlong forms, surrogates or code points beyond U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceLength(std::string_view bytes);

// True when "bytes" are well-formed UTF-8 as a whole. NUL bytes are allowed.
bool IsValidUtf8(std::string_view bytes);

// "bytes" read as Windows-1252 and written as UTF-8: ASCII stays, 0xDC becomes "\xC3\x9C" (Ü), 0x80
// becomes the euro sign; the five bytes the code page leaves undefined become U+0081, U+008D,
// U+008F, U+0090 and U+009D, as Windows converts them.
std::string Windows1252ToUtf8(std::string_view bytes);

// Returns the message as a report shows it: with a full stop added when the message is not empty and
// its last byte sorts after '.' in byte order ("Cannot open file x.rtf" gets one, "(3 files)" and
// "Done." do not).
std::string WithFullStop(std::string_view message);

}  // namespace quenlow
