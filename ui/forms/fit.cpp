#include "ui/forms/fit.h"

#include <cmath>

namespace quenlow::forms {

double LayoutScale(const std::function<bool(double factor)>& fits) {
  for (int step = 32; step < 64; ++step) {
    const double factor = step / 32.0;
    if (fits(factor)) return factor;
  }
  return 2.0;
}

int ScaledLength(int length, double factor) { return static_cast<int>(std::lround(length * factor)); }

std::vector<int> LineLengths(int length, int width, const std::function<int(int from, int count)>& widthOf,
                             const std::function<char32_t(int index)>& character) {
  std::vector<int> lines;
  for (int from = 0; from < length;) {
    int count = length - from;
    if (widthOf(from, count) > width) {
      // The most characters that fit, and the last place among them after which a line may end.
      int fits = 1;
      while (fits < count && widthOf(from, fits + 1) <= width) ++fits;
      int end = 0;
      int anywhere = 0;
      for (int i = fits; i >= 1 && end == 0; --i) {
        const char32_t c = character(from + i - 1);
        if (c == 0) continue;
        if (anywhere == 0) anywhere = i;
        if (c == U' ' || c == U'_' || c == U'-' || c == U'.' || c == U'/' || c == U'\\') end = i;
      }
      count = end != 0 ? end : anywhere != 0 ? anywhere : fits;
    }
    lines.push_back(count);
    from += count;
  }
  return lines;
}

}  // namespace quenlow::forms
