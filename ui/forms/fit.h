// Fitting a window's layout to the text it shows. The layouts are set at 96 dpi for faces of given
// widths; where the face in use sets text wider (another face stands in, a screen of another
// density rounds the font up), the whole layout grows by one factor, as a form scales its
// controls, so that no caption is cut. Each implementation measures its captions; this is the
// rule that both share.
#pragma once

#include <functional>

namespace quenlow::forms {

// The smallest factor from 1 up, in steps of 1/32, for which "fits" holds (every caption fits its
// box with the layout grown by that factor); 2 when none up to 2 does.
double LayoutScale(const std::function<bool(double factor)>& fits);

// "length" grown by "factor", rounded to the nearest pixel.
int ScaledLength(int length, double factor);

// The room a caption sized to its text keeps to the edge of the control it is on: none on a form,
// two pixels inside a framed control (a panel's bevels, a group box's frame).
inline constexpr int kFramedMargin = 2;

}  // namespace quenlow::forms
