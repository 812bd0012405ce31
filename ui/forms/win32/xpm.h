// Reading the XPM pictures of the program into pixels, for the Win32 window framework and for the
// build tool that makes the program's Windows icon from the same pictures.
//
// Only what the program's pictures use is read: one or more characters per pixel and colours given
// as "c #RRGGBB" or "c None" (transparent). A picture that does not follow that form reads as empty.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlow::xpm {

// A picture: Width x Height pixels, row by row from the top, each 0xAARRGGBB with alpha 0 (where the
// picture has "None") or 255.
struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;
};

// "lines" are the strings of the XPM array: values, colours, then the pixel rows.
Picture Read(const char* const* lines);

// The same picture scaled to size x size with the nearest source pixel for each (the pixel art keeps
// its hard edges); a picture that is not square is centred on a transparent square first.
Picture ScaledSquare(const Picture& picture, int size);

}  // namespace quenlow::xpm
