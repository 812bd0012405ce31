// What a console makes of bytes on Windows: it shows the ANSI code page's characters through UTF-16
// and takes no byte from 0x80 up for a control. There those bytes are letters (the euro sign is 0x80
// in Windows-1252) or lead bytes of double-byte characters (Shift-JIS), and stay as they are.
#pragma once

namespace quenlow::cli {

inline constexpr bool kHighBytesAreCharacters = true;

}  // namespace quenlow::cli
