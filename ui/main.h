// Unit main: the program's main window.
//
// The window leads through three numbered steps: File > Open chooses a WinHelp project (or one is
// dropped on the window) and lists the RTF source files of its [FILES] section, the list shows
// them, and Go! repairs each of them in list order through the engine's run loop (run.h) with one
// job, then says "All done!". The Help menu opens the explanation
// window (unit problem) and the about box (unit About).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ui/forms/forms.h"

namespace quenlow {
class RepairPlan;
struct RepairResult;
}

namespace quenlow {

class TfrmFix : public forms::TForm {
 public:
  TfrmFix();

  forms::TMainMenu MainMenu1{*this, "MainMenu1"};
  forms::TMenuItem mnuFile{MainMenu1, "mnuFile", "&File"};
  forms::TMenuItem mnuOpen{mnuFile, "mnuOpen", "&Open"};
  forms::TMenuItem N1{mnuFile, "N1", "-"};
  forms::TMenuItem mnuExit{mnuFile, "mnuExit", "E&xit"};
  forms::TBevel Bevel1{*this, "Bevel1"};
  forms::TStaticText StaticText1{*this, "StaticText1"};
  forms::TStaticText StaticText2{*this, "StaticText2"};
  forms::TStaticText StaticText3{*this, "StaticText3"};
  forms::TLabel lblHPJ{*this, "lblHPJ"};
  forms::TLabel Label2{*this, "Label2"};
  forms::TListBox lbFiles{*this, "lbFiles"};
  forms::TGroupBox GroupBox1{*this, "GroupBox1"};
  forms::TProgressBar pbFiles{GroupBox1, "pbFiles"};
  forms::TStaticText StaticText4{GroupBox1, "StaticText4"};
  forms::TLabel lblFileProcess{GroupBox1, "lblFileProcess"};
  forms::TOpenDialog OpenDialog{*this, "OpenDialog"};
  forms::TMenuItem mnuGo{MainMenu1, "mnuGo", "&Go!"};
  forms::TStaticText StaticText5{*this, "StaticText5"};
  forms::TStaticText StaticText6{*this, "StaticText6"};
  forms::TStaticText StaticText7{*this, "StaticText7"};
  forms::TMenuItem mnuHelp{MainMenu1, "mnuHelp", "&Help"};
  forms::TMenuItem mnuTheProblem{mnuHelp, "mnuTheProblem", "The Problem..."};
  forms::TMenuItem N2{mnuHelp, "N2", "-"};
  forms::TMenuItem mnuAbout{mnuHelp, "mnuAbout", "&About"};

  void mnuExitClick(forms::TObject* Sender);
  void mnuOpenClick(forms::TObject* Sender);
  // Files dropped on the window from the file manager: the first project file among them (a name
  // ending in .hpj in any letter case) is opened exactly as File > Open opens the file chosen in
  // its dialog; other files are ignored.
  void FormDropFiles(forms::TObject* Sender, const std::vector<std::string>& Files);
  void mnuGoClick(forms::TObject* Sender);
  // Help > About and Help > The Problem...: each builds its window afresh, with this window as its
  // owner, shows it modally and frees it once it has been closed.
  void mnuAboutClick(forms::TObject* Sender);
  void mnuTheProblemClick(forms::TObject* Sender);

 private:
  // The folder of the project chosen last, with its trailing separator; empty before the first
  // choice. Listed names are resolved against it.
  std::string FProjectDir;
  // The folders that the project's ROOT option names, as written there, where listed names not
  // found in FProjectDir are looked for.
  std::vector<std::string> FProjectRoots;
  // Opens the project "path", chosen in the open dialog or dropped on the window.
  void OpenProject(const std::string& path);
  // Repairs the file of the row "row" by Go!'s plan of the rows (every listed name resolved once,
  // so that names that lead to one file or one backup are repaired and reported as such), with the
  // row selected and its name shown in lblFileProcess meanwhile.
  RepairResult FixFile(const RepairPlan& plan, std::size_t row);
};

// The one main window, from its creation at start-up on.
extern TfrmFix* frmFix;

}  // namespace quenlow
