// Unit problem: the explanation window of the Help menu.
//
// It explains why HTML Help Workshop's HLP-to-HTML-Help project convertor finds no topics in the
// RTF sources that some help authoring tools write, and what this program does about it. The text
// is fixed (ui/resources/problem.txt); the memo that shows it can be edited, but nothing of it is
// kept: the window is built from its layout on every choice of Help > The Problem... and freed when
// it has been closed.
#pragma once

#include "ui/forms/forms.h"

namespace quenlow {

class TProblem : public forms::TForm {
 public:
  explicit TProblem(forms::TForm& owner);

  forms::TPanel Panel1{*this, "Panel1"};
  forms::TButton btnOK{*this, "btnOK"};
  forms::TMemo Memo1{Panel1, "Memo1"};

  // Runs once the window has been built; it has nothing to do.
  void FormCreate(forms::TObject* Sender);

  // Shows the window modally and returns once it has been closed, by OK or by its close button.
  void RunModal();
};

// The explanation window while Help > The Problem... shows it.
extern TProblem* Problem;

}  // namespace quenlow
