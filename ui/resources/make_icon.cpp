// Builds the program's icons from its one XPM picture, on the build machine: the Windows icon, a .ico
// file with the picture at 16, 32 and 48 pixels, each a 32-bit image with its transparency mask;
// and the PNG pictures of the desktop's icon theme, one square size at a time.
//   make_icon PICTURE.xpm OUTPUT.ico
//   make_icon PICTURE.xpm OUTPUT.png SIZE
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/forms/win32/xpm.h"

namespace {

// The string literals of the XPM file, in order: the lines of its C array.
std::vector<std::string> Literals(const std::string& source) {
  std::vector<std::string> literals;
  bool comment = false;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (comment) {
      if (source.compare(i, 2, "*/") == 0) {
        comment = false;
        ++i;
      }
    } else if (source.compare(i, 2, "/*") == 0) {
      comment = true;
      ++i;
    } else if (source[i] == '"') {
      std::string literal;
      for (++i; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) ++i;
        literal += source[i];
      }
      literals.push_back(literal);
    }
  }
  return literals;
}

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One image of the icon: a BITMAPINFOHEADER of twice the height (colour and mask), the colour rows
// bottom up as blue, green, red, alpha, then the mask rows bottom up, one bit a pixel, set where
// the picture is transparent, each row padded to 32 bits.
std::string Image(const quenlow::xpm::Picture& picture) {
  std::string out;
  const auto width = static_cast<std::uint32_t>(picture.Width);
  const auto height = static_cast<std::uint32_t>(picture.Height);
  const std::uint32_t maskStride = (width + 31) / 32 * 4;
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height * 2);
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits a pixel
  Put32(out, 0);   // no compression
  Put32(out, width * height * 4 + maskStride * height);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (std::uint32_t y = height; y-- > 0;) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t pixel = picture.Pixels[y * width + x];
      Put32(out, (pixel >> 24) == 0 ? 0 : pixel);
    }
  }
  for (std::uint32_t y = height; y-- > 0;) {
    std::string row(maskStride, '\0');
    for (std::uint32_t x = 0; x < width; ++x) {
      if ((picture.Pixels[y * width + x] >> 24) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

// ---- PNG

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBig32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  png += typed;
  PutBig32(png, Crc32(typed));
}

// A zlib stream of "raw" in stored (uncompressed) blocks: the package that carries the file
// compresses it anyway.
std::string Stored(const std::string& raw) {
  std::string out("\x78\x01", 2);
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
    out += static_cast<char>(at + length == raw.size() ? 1 : 0);
    Put16(out, static_cast<unsigned>(length));
    Put16(out, static_cast<unsigned>(~length & 0xFFFF));
    out.append(raw, at, length);
    at += length;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(out, (b << 16) | a);
  return out;
}

// The picture as an 8-bit RGBA PNG file, with no time stamp or other text: the same bytes on every
// build.
std::string Png(const quenlow::xpm::Picture& picture) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(picture.Width));
  PutBig32(header, static_cast<std::uint32_t>(picture.Height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, not interlaced
  Chunk(png, "IHDR", header);
  std::string raw;
  for (int y = 0; y < picture.Height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < picture.Width; ++x) {
      const std::uint32_t pixel = picture.Pixels[static_cast<std::size_t>(y * picture.Width + x)];
      for (const int shift : {16, 8, 0, 24}) raw += static_cast<char>((pixel >> shift) & 0xFF);
    }
  }
  Chunk(png, "IDAT", Stored(raw));
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: make_icon PICTURE.xpm OUTPUT.ico | make_icon PICTURE.xpm OUTPUT.png SIZE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  const std::vector<std::string> literals = Literals(source.str());
  std::vector<const char*> lines;
  for (const std::string& literal : literals) lines.push_back(literal.c_str());
  lines.push_back(nullptr);
  const quenlow::xpm::Picture picture = quenlow::xpm::Read(lines.data());
  if (!in || picture.Pixels.empty()) {
    std::cerr << "make_icon: " << argv[1] << " is no XPM picture that this tool reads\n";
    return 1;
  }

  if (argc == 4) {
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 1024) {
      std::cerr << "make_icon: no picture size: " << argv[3] << "\n";
      return 2;
    }
    const std::string png = Png(quenlow::xpm::ScaledSquare(picture, size));
    std::ofstream out(argv[2], std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    if (!out) {
      std::cerr << "make_icon: cannot write " << argv[2] << "\n";
      return 1;
    }
    return 0;
  }

  const int sizes[] = {16, 32, 48};
  std::vector<std::string> images;
  for (const int size : sizes) images.push_back(Image(quenlow::xpm::ScaledSquare(picture, size)));
  std::string icon;
  Put16(icon, 0);  // reserved
  Put16(icon, 1);  // an icon
  Put16(icon, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    icon += static_cast<char>(sizes[i]);  // width
    icon += static_cast<char>(sizes[i]);  // height
    icon += '\0';                         // no palette
    icon += '\0';
    Put16(icon, 1);   // planes
    Put16(icon, 32);  // bits a pixel
    Put32(icon, static_cast<std::uint32_t>(images[i].size()));
    Put32(icon, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& image : images) icon += image;
  std::ofstream out(argv[2], std::ios::binary);
  out.write(icon.data(), static_cast<std::streamsize>(icon.size()));
  if (!out) {
    std::cerr << "make_icon: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
