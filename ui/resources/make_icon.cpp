// Builds the program's icons on the build machine. From its XPM picture, drawn pixel by pixel for
// 32 x 32: the Windows icon, a .ico file with the picture at 16, 32 and 48 pixels, each a 32-bit
// image with its transparency mask, and PNG pictures of the desktop's icon theme at the small sizes.
// From the same picture drawn in shapes (the hand, the book and its question mark, below): the
// large sizes, each set at its own size and smoothed, and the scalable icon (SVG).
//   make_icon PICTURE.xpm OUTPUT.ico
//   make_icon PICTURE.xpm OUTPUT.png SIZE
//   make_icon --drawn OUTPUT.png SIZE
//   make_icon --drawn OUTPUT.svg
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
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

// Each row of the picture (4 bytes a pixel) behind its PNG filter: of the five, the one whose bytes
// lie nearest to zero, which deflate then packs best.
std::string Filtered(const std::string& pixels, std::size_t stride) {
  std::string out;
  const std::size_t rows = pixels.size() / stride;
  const auto at = [&](std::size_t row, std::size_t i) -> int {
    return static_cast<unsigned char>(pixels[row * stride + i]);
  };
  for (std::size_t y = 0; y < rows; ++y) {
    std::string best;
    long bestCost = -1;
    for (int filter = 0; filter < 5; ++filter) {
      std::string row(1, static_cast<char>(filter));
      long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        const int x = at(y, i);
        const int a = i >= 4 ? at(y, i - 4) : 0;
        const int b = y > 0 ? at(y - 1, i) : 0;
        const int c = i >= 4 && y > 0 ? at(y - 1, i - 4) : 0;
        int predicted = 0;
        switch (filter) {
          case 1: predicted = a; break;
          case 2: predicted = b; break;
          case 3: predicted = (a + b) / 2; break;
          case 4: {
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            break;
          }
          default: break;
        }
        const auto value = static_cast<unsigned char>((x - predicted) & 0xFF);
        row += static_cast<char>(value);
        cost += value < 128 ? value : 256 - value;
      }
      if (bestCost < 0 || cost < bestCost) {
        bestCost = cost;
        best = row;
      }
    }
    out += best;
  }
  return out;
}

// "raw" as a zlib stream, packed as tightly as zlib packs.
std::string Deflated(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
    std::cerr << "make_icon: zlib failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// The picture as an 8-bit RGBA PNG file, with no time stamp or other text: the same bytes on every
// build.
std::string Png(const quenlow::xpm::Picture& picture) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(picture.Width));
  PutBig32(header, static_cast<std::uint32_t>(picture.Height));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, adaptive filters, not interlaced
  Chunk(png, "IHDR", header);
  std::string pixels;
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      const std::uint32_t pixel = picture.Pixels[static_cast<std::size_t>(y * picture.Width + x)];
      // A transparent pixel is all zero, whatever colour the picture gives it.
      for (const int shift : {16, 8, 0, 24}) pixels += static_cast<char>((pixel >> 24) == 0 ? 0 : (pixel >> shift) & 0xFF);
    }
  }
  Chunk(png, "IDAT", Deflated(Filtered(pixels, static_cast<std::size_t>(picture.Width) * 4)));
  Chunk(png, "IEND", "");
  return png;
}

// ---- The picture in shapes, on a square of 32 units (the XPM picture's pixels): drawn in order,
// each over the ones before.

struct Point {
  double x, y;
};

struct Shape {
  enum Kind { kFill, kStroke, kEllipse } kind;
  std::uint32_t colour;        // 0xRRGGBB
  std::vector<Point> points;   // kFill: the polygon; kStroke: the line; kEllipse: the centre and radii
  double width = 0;            // kStroke: the line's width, with round ends and corners
  bool closed = false;         // kStroke: back to the first point
};

constexpr std::uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kSilver = 0xC0C0C0, kPurple = 0x800080,
                        kMagenta = 0xFF00FF, kYellow = 0xFFFF00, kOlive = 0x808000, kBlue = 0x0000FF,
                        kNavy = 0x000080, kPageGrey = 0x9A9A9A;

Shape Fill(std::uint32_t colour, std::vector<Point> points) { return {Shape::kFill, colour, std::move(points)}; }
Shape Stroke(std::uint32_t colour, double width, std::vector<Point> points, bool closed = false) {
  return {Shape::kStroke, colour, std::move(points), width, closed};
}
Shape Ellipse(std::uint32_t colour, Point centre, double rx, double ry) {
  return {Shape::kEllipse, colour, {centre, {rx, ry}}};
}

// The outline's width in units: about two pixels at 128, three at 256.
std::vector<Shape> Drawing(double outline) {
  std::vector<Shape> shapes;
  const auto outlined = [&](std::uint32_t colour, const std::vector<Point>& points) {
    shapes.push_back(Fill(colour, points));
    shapes.push_back(Stroke(kBlack, outline, points, true));
  };
  // The book, standing: its pages at the right, drawn first so that the cover overlaps them, then
  // the purple cover with its magenta spine at the left and along its top.
  const std::vector<Point> pages{{24.5, 3.2}, {28.3, 3.2}, {28.3, 24.4}, {24.5, 24.4}};
  outlined(kWhite, pages);
  for (double y = 5.0; y < 24.0; y += 2.0) shapes.push_back(Stroke(kPageGrey, outline * 0.45, {{25.6, y}, {27.6, y}}));
  outlined(kPurple, {{9.4, 1.4}, {26.2, 1.4}, {26.2, 22.6}, {9.4, 22.6}});
  shapes.push_back(Fill(kMagenta, {{9.9, 1.9}, {11.2, 1.9}, {11.2, 22.1}, {9.9, 22.1}}));
  shapes.push_back(Fill(kMagenta, {{11.2, 1.9}, {25.7, 1.9}, {25.7, 2.6}, {11.2, 2.6}}));
  shapes.push_back(Stroke(kBlack, outline * 0.8, {{11.6, 2.2}, {11.6, 22.4}}));
  // The question mark: an olive shadow below and right of the yellow.
  for (const auto& [colour, dx] : {std::pair{kOlive, 0.7}, std::pair{kYellow, 0.0}}) {
    std::vector<Point> hook;
    for (int step = 0; step <= 24; ++step) {
      const double angle = 3.6 - step * (3.6 + 1.25) / 24.0;  // from the left, over the top, round to the right
      hook.push_back({18.4 + dx + 3.0 * std::cos(angle), 8.3 + dx - 2.7 * std::sin(angle)});
    }
    hook.push_back({18.6 + dx, 12.2 + dx});
    hook.push_back({18.6 + dx, 13.4 + dx});
    shapes.push_back(Stroke(colour, 1.9, hook));
    shapes.push_back(Ellipse(colour, {18.6 + dx, 16.2 + dx}, 1.15, 1.1));
  }
  // The hand in its white glove, holding the book from below: the thumb up along the spine, the
  // fingers across the foot of the cover, the shade of the palm in silver.
  const std::vector<Point> hand{{8.3, 15.2}, {11.2, 14.6}, {12.6, 15.6}, {12.8, 19.4}, {20.8, 19.6}, {22.4, 20.6},
                                {22.4, 22.6}, {20.6, 24.2}, {18.6, 25.6}, {16.4, 27.6}, {12.0, 28.6}, {6.8, 28.6},
                                {4.2, 27.2}, {4.6, 23.8}, {6.2, 20.4}, {7.6, 17.2}};
  outlined(kWhite, hand);
  shapes.push_back(Fill(kSilver, {{12.0, 27.9}, {16.0, 26.9}, {18.2, 24.9}, {20.2, 23.5}, {21.7, 22.3}, {21.7, 23.0},
                                  {20.2, 24.4}, {18.2, 26.0}, {16.2, 27.9}, {12.0, 28.1}}));
  shapes.push_back(Stroke(kSilver, 0.7, {{11.5, 16.1}, {11.7, 19.4}, {12.1, 20.6}}));
  shapes.push_back(Stroke(kBlack, outline * 0.8, {{15.2, 19.8}, {15.0, 22.4}}));
  shapes.push_back(Stroke(kBlack, outline * 0.8, {{18.2, 19.8}, {18.0, 22.4}}));
  shapes.push_back(Stroke(kBlack, outline * 0.8, {{12.9, 19.6}, {13.6, 22.2}, {13.0, 23.4}}));
  // The blue cuff at the wrist, leaving the picture at its bottom left, with a navy seam.
  const std::vector<Point> cuff{{-1.0, 27.9}, {5.6, 27.9}, {8.0, 29.8}, {6.6, 33.0}, {-1.0, 33.0}};
  outlined(kBlue, cuff);
  shapes.push_back(Stroke(kNavy, 0.9, {{-0.5, 29.4}, {3.3, 33.2}}));
  return shapes;
}

double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = dx * dx + dy * dy;
  double t = length > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool Covers(const Shape& shape, Point p) {
  const std::vector<Point>& v = shape.points;
  switch (shape.kind) {
    case Shape::kFill: {
      bool inside = false;
      for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
          inside = !inside;
        }
      }
      return inside;
    }
    case Shape::kStroke: {
      const std::size_t segments = shape.closed ? v.size() : v.size() - 1;
      for (std::size_t i = 0; i < segments; ++i) {
        if (SegmentDistance(p, v[i], v[(i + 1) % v.size()]) <= shape.width / 2) return true;
      }
      return false;
    }
    case Shape::kEllipse: {
      const double dx = (p.x - v[0].x) / v[1].x, dy = (p.y - v[0].y) / v[1].y;
      return dx * dx + dy * dy <= 1;
    }
  }
  return false;
}

// The drawing at "size" pixels square: each pixel the mean of 8 x 8 samples, so that edges are
// smooth at the size itself rather than enlarged from a smaller picture.
quenlow::xpm::Picture Drawn(int size) {
  const std::vector<Shape> shapes = Drawing(std::max(0.35, 64.0 / size));
  quenlow::xpm::Picture picture;
  picture.Width = picture.Height = size;
  picture.Pixels.resize(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
  constexpr int kSamples = 8;
  const double unit = 32.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Point p{(x + (sx + 0.5) / kSamples) * unit, (y + (sy + 0.5) / kSamples) * unit};
          for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape) {
            if (!Covers(*shape, p)) continue;
            red += (shape->colour >> 16) & 0xFF;
            green += (shape->colour >> 8) & 0xFF;
            blue += shape->colour & 0xFF;
            covered += 1;
            break;
          }
        }
      }
      std::uint32_t pixel = 0;
      if (covered > 0) {
        const auto channel = [covered](double sum) { return static_cast<std::uint32_t>(std::lround(sum / covered)); };
        const auto alpha = static_cast<std::uint32_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
        pixel = alpha << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
      }
      picture.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)] = pixel;
    }
  }
  return picture;
}

std::string Hex(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
  return text;
}

// The drawing as an SVG file of the same shapes, in the same order, on a 32-unit view box.
std::string Svg() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 32 32\">\n"
         "  <clipPath id=\"square\"><rect width=\"32\" height=\"32\"/></clipPath>\n"
         "  <g clip-path=\"url(#square)\">\n";
  const auto points = [](const std::vector<Point>& v) {
    std::ostringstream list;
    for (std::size_t i = 0; i < v.size(); ++i) list << (i > 0 ? " " : "") << v[i].x << ',' << v[i].y;
    return list.str();
  };
  for (const Shape& shape : Drawing(0.5)) {
    switch (shape.kind) {
      case Shape::kFill:
        out << "    <polygon fill=\"" << Hex(shape.colour) << "\" points=\"" << points(shape.points) << "\"/>\n";
        break;
      case Shape::kStroke:
        out << "    <" << (shape.closed ? "polygon" : "polyline") << " fill=\"none\" stroke=\"" << Hex(shape.colour)
            << "\" stroke-width=\"" << shape.width << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\""
            << points(shape.points) << "\"/>\n";
        break;
      case Shape::kEllipse:
        out << "    <ellipse fill=\"" << Hex(shape.colour) << "\" cx=\"" << shape.points[0].x << "\" cy=\""
            << shape.points[0].y << "\" rx=\"" << shape.points[1].x << "\" ry=\"" << shape.points[1].y << "\"/>\n";
        break;
    }
  }
  out << "  </g>\n</svg>\n";
  return out.str();
}

bool Write(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::cerr << "make_icon: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: make_icon PICTURE.xpm OUTPUT.ico | make_icon PICTURE.xpm OUTPUT.png SIZE\n"
                 "       make_icon --drawn OUTPUT.png SIZE | make_icon --drawn OUTPUT.svg\n";
    return 2;
  }
  if (std::string(argv[1]) == "--drawn") {
    if (argc == 3) return Write(argv[2], Svg()) ? 0 : 1;
    const int size = std::atoi(argv[3]);
    if (size < 1 || size > 1024) {
      std::cerr << "make_icon: no picture size: " << argv[3] << "\n";
      return 2;
    }
    return Write(argv[2], Png(Drawn(size))) ? 0 : 1;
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
