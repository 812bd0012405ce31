#include "ui/forms/win32/xpm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace quenlow::xpm {

namespace {

// The colour of one colour line after its pixel characters: "c #RRGGBB" or "c None".
bool ReadColour(const char* entry, std::uint32_t& colour) {
  const char* c = std::strstr(entry, "c ");
  if (c == nullptr) return false;
  c += 2;
  while (*c == ' ' || *c == '\t') ++c;
  if (std::strncmp(c, "None", 4) == 0 || std::strncmp(c, "none", 4) == 0) {
    colour = 0;
    return true;
  }
  unsigned value = 0;
  if (*c != '#' || std::strlen(c) < 7 || std::sscanf(c + 1, "%6x", &value) != 1) return false;
  colour = 0xFF000000u | value;
  return true;
}

}  // namespace

Picture Read(const char* const* lines) {
  Picture picture;
  int width = 0, height = 0, colours = 0, perPixel = 0;
  if (lines == nullptr || std::sscanf(lines[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 ||
      width <= 0 || height <= 0 || colours <= 0 || perPixel <= 0) {
    return picture;
  }
  const auto size = static_cast<std::size_t>(perPixel);
  std::map<std::string, std::uint32_t> palette;
  for (int i = 0; i < colours; ++i) {
    const char* line = lines[1 + i];
    std::uint32_t colour = 0;
    if (std::strlen(line) < size || !ReadColour(line + size, colour)) return picture;
    palette[std::string(line, size)] = colour;
  }
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const char* row = lines[1 + colours + y];
    if (std::strlen(row) < size * static_cast<std::size_t>(width)) return picture;
    for (int x = 0; x < width; ++x) {
      const auto found = palette.find(std::string(row + size * static_cast<std::size_t>(x), size));
      if (found == palette.end()) return picture;
      pixels.push_back(found->second);
    }
  }
  picture.Width = width;
  picture.Height = height;
  picture.Pixels = std::move(pixels);
  return picture;
}

Picture ScaledSquare(const Picture& picture, int size) {
  Picture result;
  if (picture.Width <= 0 || picture.Height <= 0 || size <= 0) return result;
  const int side = std::max(picture.Width, picture.Height);
  const int left = (side - picture.Width) / 2;
  const int top = (side - picture.Height) / 2;
  result.Width = size;
  result.Height = size;
  result.Pixels.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int sx = x * side / size - left;
      const int sy = y * side / size - top;
      if (sx < 0 || sy < 0 || sx >= picture.Width || sy >= picture.Height) continue;
      result.Pixels[static_cast<std::size_t>(y * size + x)] =
          picture.Pixels[static_cast<std::size_t>(sy * picture.Width + sx)];
    }
  }
  return result;
}

}  // namespace quenlow::xpm
