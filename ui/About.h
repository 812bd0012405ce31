// Unit About: the about box of the Help menu.
//
// It shows the program's picture, name, version and copyright notice, and a link label that shows
// the site address and opens the link target address in the default web browser when clicked.
// Both addresses are fixed when the program is built. The box is built from its layout on every
// choice of Help > About and freed when it has been closed.
#pragma once

#include "ui/forms/forms.h"

namespace quenlow {

class TAboutBox : public forms::TForm {
 public:
  explicit TAboutBox(forms::TForm& owner);

  forms::TPanel Panel1{*this, "Panel1"};
  forms::TImage ProgramIcon{Panel1, "ProgramIcon"};
  forms::TLabel Product{Panel1, "Product"};
  forms::TLabel Version{Panel1, "Version"};
  forms::TLabel Copyright{Panel1, "Copyright"};
  forms::TButton btnOK{*this, "btnOK"};
  forms::TRxLabel rxlblTamsell{Panel1, "rxlblTamsell"};

  // Opens the link target address in the default web browser; its result is of no concern, and
  // the box stays open.
  void rxlblTamsellClick(forms::TObject* Sender);
  // Runs once the box has been built; it has nothing to do.
  void FormCreate(forms::TObject* Sender);

  // Shows the box modally and returns once it has been closed, by OK or by its close button.
  void RunModal();
};

// The about box while Help > About shows it.
extern TAboutBox* AboutBox;

}  // namespace quenlow
