// What a terminal makes of bytes on POSIX systems: bytes from 0x80 up may be C1 controls (raw, or
// U+0080..U+009F in UTF-8), which a terminal acts on.
#pragma once

namespace quenlow::cli {

inline constexpr bool kHighBytesAreCharacters = false;

}  // namespace quenlow::cli
