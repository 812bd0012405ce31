// The progress bar's rule, the same on every platform: where its position goes when the range is
// set, when it is set, and when it steps. The platform's own code only shows the result.
#include "ui/forms/forms.h"

namespace quenlow::forms {

void TProgressBar::SetMin(int value) {
  if (value == FMin && FPosition >= FMin) return;  // as it is: nothing to show anew
  FMin = value;
  if (FPosition < FMin) FPosition = FMin;
  Show();
}

void TProgressBar::SetMax(int value) {
  if (value == FMax && FPosition <= FMax) return;
  FMax = value;
  if (FPosition > FMax) FPosition = FMax;
  Show();
}

void TProgressBar::SetPosition(int value) {
  const int position = value < FMin ? FMin : (value > FMax ? FMax : value);
  if (position == FPosition) return;
  FPosition = position;
  Show();
}

void TProgressBar::StepIt() {
  long long position = static_cast<long long>(FPosition) + FStep;
  if (position > FMax) {
    const long long width = static_cast<long long>(FMax) - FMin;
    position = width > 0 ? FMin + (position - FMin) % width : FMin;
  }
  FPosition = static_cast<int>(position);
  Show();
}

}  // namespace quenlow::forms
