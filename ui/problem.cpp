#include "ui/problem.h"

#include <string_view>

#include "problem_text.h"  // kProblemText: the bytes of ui/resources/problem.txt
#include "ui/pictures.h"

namespace quenlow {

TProblem* Problem = nullptr;

TProblem::TProblem(forms::TForm& owner) : TForm("Problem", owner) {
  SetCaption("The Problem with the Convertor...");
  SetClientSize(362, 393);
  SetFormStyle(forms::fsStayOnTop);
  SetPosition(forms::poScreenCenter);
  SetIcon(kProgramIcon);
  SetFormFont(forms::TFont{"Verdana", 13, false, false});

  Panel1.SetBounds(8, 8, 345, 340);
  Panel1.SetBevelOuter(forms::bvNone);
  Panel1.SetTabOrder(0);

  btnOK.SetFont(forms::TFont{"MS Sans Serif", 11, true, false, false, forms::clWindowText});
  btnOK.SetBounds(138, 358, 75, 25);
  btnOK.SetCaption("OK");
  btnOK.SetModalResult(forms::mrOk);
  btnOK.SetTabOrder(1);

  // Fills the panel, which keeps its size.
  Memo1.SetBounds(0, 0, 345, 340);
  Memo1.SetScrollBars(forms::ssVertical);
  Memo1.SetWordWrap(true);
  Memo1.SetText(std::string_view(kProblemText, sizeof kProblemText));
  Memo1.SetTabOrder(0);

  FormCreate(this);
}

void TProblem::FormCreate(forms::TObject* /*Sender*/) {}

void TProblem::RunModal() { ShowModal(); }

}  // namespace quenlow
