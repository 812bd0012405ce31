#include "ui/pictures.h"

#include "ui/resources/quenlow_about.xpm"
#include "ui/resources/quenlow_icon.xpm"

namespace quenlow {

const forms::TXpm kProgramIcon = quenlow_icon_xpm;
const forms::TXpm kAboutPicture = quenlow_about_xpm;

}  // namespace quenlow
