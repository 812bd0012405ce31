#include "ui/main.h"

#include <iterator>
#include <utility>
#include <vector>

#include "engine/files/path_text.h"
#include "engine/project/HpjFiles.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/run.h"
#include "ui/About.h"
#include "ui/pictures.h"
#include "ui/problem.h"

namespace quenlow {

TfrmFix* frmFix = nullptr;

namespace {

constexpr char kStep1[] =
    "Select File|Open to choose the WinHelp project you need to fix in order to work with HTML Help "
    "Workshop's HLP To HTML Help project convertor.";
constexpr char kStep2[] =
    "The list box to the right indicates the RTF files that will be fixed to work with the convertor. "
    "All files will be backed up with an .RTK extension before they are modified. Select the Go! "
    "option above to perform the fix.";
constexpr char kStep3[] =
    "Once you see the All done! message you may try the HLP to HTML Help Project convertor again. "
    "Hopefully this time with success!";

// A project file: its name, the part after its folder, ends in ".hpj" in any letter case.
bool IsProjectFile(const std::string& path) {
  const std::string name = path.substr(NativeFolder(path).size());
  if (name.size() <= 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension == ".hpj";
}

}  // namespace

TfrmFix::TfrmFix() : TForm("frmFix") {
  SetCaption("Quenlow");
  SetPosition(200, 150);
  SetClientSize(521, 330);
  SetFormFont(forms::TFont{"MS Sans Serif", 11, false, false});
  SetIcon(kProgramIcon);

  mnuOpen.OnClick = [this](forms::TObject* sender) { mnuOpenClick(sender); };
  mnuExit.OnClick = [this](forms::TObject* sender) { mnuExitClick(sender); };
  mnuGo.OnClick = [this](forms::TObject* sender) { mnuGoClick(sender); };
  mnuTheProblem.OnClick = [this](forms::TObject* sender) { mnuTheProblemClick(sender); };
  mnuAbout.OnClick = [this](forms::TObject* sender) { mnuAboutClick(sender); };
  mnuGo.SetEnabled(false);
  SetOnDropFiles([this](forms::TObject* sender, const std::vector<std::string>& files) {
    FormDropFiles(sender, files);
  });

  Bevel1.SetBounds(207, 0, 4, 330);

  lblHPJ.SetAutoSize(false);
  lblHPJ.SetWordWrap(true);
  lblHPJ.SetBounds(218, 9, 294, 38);
  lblHPJ.SetCaption("Project: ");

  Label2.SetBounds(218, 53, 132, 13);
  Label2.SetCaption("WinHelp RTF Source Files: ");

  const forms::TFont stepFont{"MS Sans Serif", 19, true, true};
  const struct {
    forms::TStaticText& number;
    const char* caption;
    int top;
  } numbers[] = {{StaticText1, "1.", 13}, {StaticText2, "2.", 97}, {StaticText3, "3.", 207}};
  for (const auto& n : numbers) {
    n.number.SetFont(stepFont);
    n.number.SetBounds(8, n.top, 21, 28);
    n.number.SetCaption(n.caption);
  }

  lbFiles.SetBounds(218, 69, 294, 153);
  lbFiles.SetItemHeight(13);

  GroupBox1.SetBounds(218, 230, 294, 92);
  GroupBox1.SetCaption("Progress: ");
  lblFileProcess.SetBounds(11, 37, 3, 13);
  lblFileProcess.SetCaption("");
  pbFiles.SetBounds(2, 62, 290, 28);
  pbFiles.SetMin(0);
  pbFiles.SetMax(100);
  pbFiles.SetStep(1);
  StaticText4.SetBounds(7, 17, 65, 17);
  StaticText4.SetCaption("Processing - ");

  const struct {
    forms::TStaticText& text;
    const char* caption;
    int left, top, width, height;
  } steps[] = {{StaticText5, kStep1, 35, 16, 166, 70},
               {StaticText6, kStep2, 35, 100, 166, 96},
               {StaticText7, kStep3, 34, 210, 169, 70}};
  for (const auto& s : steps) {
    s.text.SetAutoSize(false);
    s.text.SetWordWrap(true);
    s.text.SetBounds(s.left, s.top, s.width, s.height);
    s.text.SetCaption(s.caption);
  }

  OpenDialog.Title = "Select a WinHelp Project File (*.hpj)";
  OpenDialog.Filter = "WinHelp Project Files (*.hpj)|*.hpj";
  OpenDialog.FileName = "*.hpj";
  // Before the first choice the dialog starts in the root of drive C: (where there is none, in the
  // user's home folder), with its read-only box ticked; the box's state is not read.
  OpenDialog.InitialDir = "C:\\";
  OpenDialog.Options = forms::TOpenDialog::ofPathMustExist | forms::TOpenDialog::ofFileMustExist |
                       forms::TOpenDialog::ofReadOnly;
}

void TfrmFix::mnuExitClick(forms::TObject* /*Sender*/) { Close(); }

// The project is read before anything of the window changes: a project that cannot be read leaves
// the window as it was, so that Go! never repairs the rows of one project in another one's folder.
// The chosen path is a native one, split into folder and file name by the system's own rule.
void TfrmFix::mnuOpenClick(forms::TObject* /*Sender*/) {
  if (!OpenDialog.Execute()) return;
  OpenProject(OpenDialog.FileName);
}

void TfrmFix::FormDropFiles(forms::TObject* /*Sender*/, const std::vector<std::string>& Files) {
  for (const std::string& file : Files) {
    if (IsProjectFile(file)) {
      // The next open dialog starts where a choice there would have left it.
      OpenDialog.FileName = file;
      OpenProject(file);
      return;
    }
  }
}

void TfrmFix::OpenProject(const std::string& path) {
  // The files in the order the help compiler reads them, #include files in place.
  HpjProject project = ReadProject(path, NativeFolder(path));
  lblHPJ.SetCaption("Project: " + path);
  SetCaption("Quenlow - " + path.substr(project.folder.size()));
  FProjectDir = std::move(project.folder);
  FProjectRoots = std::move(project.roots);
  lbFiles.Clear();
  lbFiles.EditItems([&project](std::vector<std::string>& rows) {
    rows.insert(rows.end(), std::make_move_iterator(project.names.begin()),
                std::make_move_iterator(project.names.end()));
  });
  mnuGo.SetEnabled(lbFiles.Count() > 0);
  lblFileProcess.SetCaption("");
}

void TfrmFix::mnuGoClick(forms::TObject* /*Sender*/) {
  const int count = lbFiles.Count();
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back(lbFiles.Item(i));
  RepairPlan plan;
  plan.Add(rows, FProjectDir, FProjectRoots);
  // Each run starts with an empty bar and ends with it full: a run shows only its own progress.
  pbFiles.SetMin(0);
  pbFiles.SetMax(count);
  pbFiles.SetPosition(0);
  // One file at a time, in list order, through the run loop quenlow-cli runs its jobs with; the
  // first failure ends the run at its row and is reported by the caller of Go!.
  RunInOrder<RepairResult>(
      plan, 0, plan.size(), 1, /*stopAtFailure=*/true, [&](std::size_t row) { return FixFile(plan, row); },
      [this](std::size_t, const RepairResult&) { pbFiles.StepIt(); }, [](std::size_t) {});
  forms::ShowMessage("All done!");
}

// Should showing the window fail, the window is left to its owner, this window, which frees it when
// it goes itself.
void TfrmFix::mnuAboutClick(forms::TObject* /*Sender*/) {
  AboutBox = new TAboutBox(*this);
  AboutBox->RunModal();
  delete AboutBox;
  AboutBox = nullptr;
}

void TfrmFix::mnuTheProblemClick(forms::TObject* /*Sender*/) {
  Problem = new TProblem(*this);
  Problem->RunModal();
  delete Problem;
  Problem = nullptr;
}

RepairResult TfrmFix::FixFile(const RepairPlan& plan, std::size_t row) {
  lbFiles.SetItemIndex(static_cast<int>(row));
  lblFileProcess.SetCaption(lbFiles.Item(static_cast<int>(row)));
  Update();  // lets the user follow the run: this row, its name and the bar so far
  return RepairFile(plan, row);
}

}  // namespace quenlow
