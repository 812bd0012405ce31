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

}  // namespace quenlow::forms
