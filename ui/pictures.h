// The program's pictures, drawn as XPM images in ui/resources: the window icon of every window and
// the picture of the about box.
#pragma once

#include "ui/forms/forms.h"

namespace quenlow {

// 32 x 32 pixels, 16 colours: a hand in a white glove with a blue cuff holding a closed purple book
// marked with a yellow question mark.
extern const forms::TXpm kProgramIcon;

// 41 x 34 pixels, 16 colours: the program's icon on a silver (192, 192, 192) ground.
extern const forms::TXpm kAboutPicture;

}  // namespace quenlow
