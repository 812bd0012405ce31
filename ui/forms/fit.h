// Fitting a window's layout to the text it shows. The layouts are set at 96 dpi for faces of given
// widths; where the face in use sets text wider (another face stands in, a screen of another
// density rounds the font up), the whole layout grows by one factor, as a form scales its
// controls, so that no caption is cut. Each implementation measures its captions; this is the
// rule that both share.
#pragma once

#include <functional>
#include <vector>

namespace quenlow::forms {

// The smallest factor from 1 up, in steps of 1/32, for which "fits" holds (every caption fits its
// box with the layout grown by that factor); 2 when none up to 2 does.
double LayoutScale(const std::function<bool(double factor)>& fits);

// "length" grown by "factor", rounded to the nearest pixel.
int ScaledLength(int length, double factor);

// The room a caption sized to its text keeps to the edge of the control it is on: none on a form,
// two pixels inside a framed control (a panel's bevels, a group box's frame).
inline constexpr int kFramedMargin = 2;

// A text too wide for one line, such as a long name in a tool tip, broken into lines no wider than
// "width": the number of characters of each line, in order. A line ends after the last character
// that fits and is a blank or one of _ - . / \ (as names are broken), or where there is none after
// the last character that fits; every line holds at least one character. "widthOf(from, count)" is
// the width of "count" characters from character "from"; "character(i)" is character i, 0 for a
// place where no line may end (inside a double-byte character or a surrogate pair).
std::vector<int> LineLengths(int length, int width, const std::function<int(int from, int count)>& widthOf,
                             const std::function<char32_t(int index)>& character);

}  // namespace quenlow::forms
