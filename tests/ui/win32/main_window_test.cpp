// The main window on the Win32 controls, in what only they have: the layout at the screen's density,
// the keyboard, the system's open dialog and what it is asked, the painting of a run, the row tips.
// Its behaviours on every system are tested once in common/main_window_test.cpp, through this
// system's driver (driver.cpp): menu commands chosen through the menu's keyboard interface, the real
// message boxes answered, the open-file dialog through its seam, real project folders.
#include "gui.h"  // first: see handles.h

#include <dlgs.h>  // the open dialog's controls

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/driver.h"
#include "common/window_test.h"
#include "support/wide_files.h"
#include "ui/forms/win32/private.h"
#include "ui/main.h"

namespace quenlow {
namespace {

using gui::DialogSeam;
using gui::kOnce;
using gui::kOriginal;
using gui::kTwice;
using gui::Modals;
using gui::ProjectText;
using gui::Shown;
using gui::driver::ExpectAllDone;
using gui::driver::Go;
using gui::driver::MainWindowTest;
using gui::driver::Open;

HWND Of(const forms::TControl& control) { return control.GetHandle().hwnd; }

// Where "control" stands in its parent's client area, and its size, in pixels at 96 dpi.
RECT PlaceOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  const int dpi = forms::win32::Scaled(96);
  return {MulDiv(rect.left, 96, dpi), MulDiv(rect.top, 96, dpi), MulDiv(rect.right - rect.left, 96, dpi),
          MulDiv(rect.bottom - rect.top, 96, dpi)};
}

LOGFONTA FontOf(HWND control) {
  LOGFONTA font{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

// Records what the window shows each time the bar moves, and the captions that the current-file
// label was painted with: how the run looks to the user while it goes.
class RunWatch {
 public:
  struct Step {
    Shown shown;
    std::vector<std::string> contents;  // of the watched files at that moment
    std::vector<std::string> painted;   // captions the label was painted with so far
    bool unpainted;                     // the label or the list waits to be painted
  };

  explicit RunWatch(std::vector<std::string> files) : FFiles(std::move(files)) {
    SetWindowSubclass(Of(frmFix->pbFiles), &RunWatch::Bar, 1, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(Of(frmFix->lblFileProcess), &RunWatch::Label, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~RunWatch() {
    RemoveWindowSubclass(Of(frmFix->pbFiles), &RunWatch::Bar, 1);
    RemoveWindowSubclass(Of(frmFix->lblFileProcess), &RunWatch::Label, 1);
  }
  RunWatch(const RunWatch&) = delete;
  RunWatch& operator=(const RunWatch&) = delete;

  std::vector<Step> steps;

 private:
  static LRESULT CALLBACK Bar(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
    if (message == PBM_SETPOS) {
      auto* watch = reinterpret_cast<RunWatch*>(data);
      Step step{gui::Read(), {}, watch->FPainted,
                GetUpdateRect(Of(frmFix->lblFileProcess), nullptr, FALSE) != FALSE ||
                    GetUpdateRect(Of(frmFix->lbFiles), nullptr, FALSE) != FALSE};
      for (const std::string& file : watch->FFiles) step.contents.push_back(gui::ReadBytes(file));
      watch->steps.push_back(std::move(step));
    }
    return result;
  }
  static LRESULT CALLBACK Label(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    if (message == WM_PAINT) reinterpret_cast<RunWatch*>(data)->FPainted.push_back(gui::Text(hwnd));
    return DefSubclassProc(hwnd, message, wParam, lParam);
  }

  std::vector<std::string> FFiles;
  std::vector<std::string> FPainted;
};

// Chooses the menu command that "keys" lead to and answers the modal windows it opens.
void Choose(const std::string& keys, std::vector<Modals::Answer> answers) {
  Modals modals(std::move(answers));
  gui::Choose(Of(*frmFix), keys);
  gui::Settle(100);
  gui::ExpectAllAnswered(modals);
}

// A project whose folder is outside the ANSI code page and deeper than MAX_PATH, as the wide open
// dialog gives it: the window shows its path whole, and Go! repairs its rows, one of them listed
// in the ANSI code page (caf\xE9.rtf, which is café.rtf on disk).
TEST_F(MainWindowTest, AProjectInAGreekLongFolderIsShownWholeAndRepaired) {
  const testing::WideDir dir(/*greek=*/true, /*longPath=*/true);
  const std::string project = dir.Write("p.hpj", ProjectText({"a.rtf", "caf\xE9.rtf"}));
  dir.Write("a.rtf", kOriginal);
  dir.Write("caf\xC3\xA9.rtf", kOriginal);
  Open(project);
  const HWND label = Of(form->lblHPJ);
  std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(label, caption.data(), static_cast<int>(caption.size()))));
  EXPECT_EQ(forms::win32::Utf8(caption), "Project: " + project);
  EXPECT_EQ(gui::Read().rows, (std::vector<std::string>{"a.rtf", "caf\xE9.rtf"}));
  ExpectAllDone(Go());
  for (const char* name : {"a", "caf\xC3\xA9"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(testing::ReadWide(dir.path() + name + ".rtf"), kOnce);
    EXPECT_EQ(testing::ReadWide(dir.path() + name + ".rtk"), kOriginal);
  }
}

// A row whose name is cut at the list's edge shows the whole name over the row where the mouse rests
// on it; a row that shows whole gets no tip, and the tip goes when the mouse leaves the list.
TEST_F(MainWindowTest, ACutRowShowsItsWholeNameOnHover) {
  std::string longName;
  while (longName.size() < 196) longName += "a_long_name_";
  longName.resize(196);
  longName += ".rtf";
  Open(home.Write("p\\p.hpj", ProjectText({"short.rtf", longName})));
  HWND list = Of(frmFix->lbFiles);
  ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 2);
  auto hover = [list](int row) {
    RECT rect{};
    SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    SendMessageA(list, WM_MOUSEMOVE, 0, MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    gui::Settle(50);
  };
  // What the tip shows, or "" when none is shown.
  auto tip = [] {
    HWND window = frmFix->lbFiles.GetHandle().rowTip;
    if (window == nullptr || !IsWindowVisible(window)) return std::string();
    // The text the tip window shows (TTM_GETTEXT gives no more than 80 characters under Wine), its
    // lines joined.
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    std::string shown(text);
    for (std::size_t at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 2);
    return shown;
  };
  hover(0);
  EXPECT_EQ(tip(), "");
  hover(1);
  EXPECT_EQ(tip(), longName);
  {
    // Wider than the screen on one line, the name is shown in lines that stay on the screen.
    RECT shown;
    GetWindowRect(frmFix->lbFiles.GetHandle().rowTip, &shown);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(list, MONITOR_DEFAULTTOPRIMARY), &monitor));
    EXPECT_GE(shown.left, monitor.rcWork.left);
    EXPECT_LE(shown.right, monitor.rcWork.right);
  }
  hover(0);
  EXPECT_EQ(tip(), "");
  hover(1);
  SendMessageA(list, WM_MOUSELEAVE, 0, 0);
  gui::Settle(50);
  EXPECT_EQ(tip(), "");
}

// Where the window starts and how it is laid out on the Win32 controls, and its keyboard; what it
// shows at the start is tested on both systems (common/main_window_test.cpp).
TEST_F(MainWindowTest, TheWindowStartsAtItsPlaceWithItsLayoutAndFonts) {
  HWND window = Of(*form);
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, 200);
  EXPECT_EQ(outer.top, 150);
  EXPECT_EQ(client.right, forms::win32::Scaled(521));
  EXPECT_EQ(client.bottom, forms::win32::Scaled(330));
  const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
  EXPECT_EQ(style & WS_THICKFRAME, 0u) << "the window must not be resizable";
  EXPECT_NE(style & WS_SYSMENU, 0u);
  EXPECT_NE(style & WS_MINIMIZEBOX, 0u);
  EXPECT_NE(style & WS_MAXIMIZEBOX, 0u);
  EXPECT_NE(SendMessageA(window, WM_GETICON, ICON_BIG, 0), 0);

  // The layout, at 96 dpi.
  const struct {
    const forms::TControl& control;
    RECT place;  // left, top, width, height
  } places[] = {
      {form->Bevel1, {207, 0, 4, 330}},       {form->lblHPJ, {218, 9, 294, 38}},
      {form->lbFiles, {218, 69, 294, 153}},   {form->GroupBox1, {218, 230, 294, 92}},
      {form->pbFiles, {2, 62, 290, 28}},      {form->StaticText5, {35, 16, 166, 70}},
      {form->StaticText6, {35, 100, 166, 96}}, {form->StaticText7, {34, 210, 169, 70}},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.control.GetHandle().name);
    const RECT place = PlaceOf(Of(p.control));
    EXPECT_EQ(place.left, p.place.left);
    EXPECT_EQ(place.top, p.place.top);
    EXPECT_EQ(place.right, p.place.right);
    EXPECT_EQ(place.bottom, p.place.bottom);
  }
  // Sized to their texts: where the layout puts them, one line high.
  const forms::TControl* sized[] = {&form->Label2, &form->StaticText4, &form->lblFileProcess};
  for (const forms::TControl* label : sized) {
    SCOPED_TRACE(label->GetHandle().name);
    EXPECT_EQ(label->GetHandle().left, PlaceOf(Of(*label)).left);
    EXPECT_GE(PlaceOf(Of(*label)).bottom, 11);
    EXPECT_LE(PlaceOf(Of(*label)).bottom, 17);
  }
  EXPECT_EQ(PlaceOf(Of(form->lblFileProcess)).right, 3) << "an empty label keeps a sliver of width";

  const LOGFONTA list = FontOf(Of(form->lbFiles));
  EXPECT_EQ(list.lfHeight, -forms::win32::Scaled(11));
  EXPECT_STREQ(list.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(SendMessageA(Of(form->lbFiles), LB_GETITEMHEIGHT, 0, 0), forms::win32::Scaled(13));
  const LOGFONTA number = FontOf(Of(form->StaticText1));
  EXPECT_EQ(number.lfHeight, -forms::win32::Scaled(19));
  EXPECT_EQ(number.lfWeight, FW_BOLD);
  EXPECT_TRUE(number.lfItalic);

  // Only the list takes the focus by Tab.
  EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), Of(form->lbFiles));
  EXPECT_EQ(GetNextDlgTabItem(window, Of(form->lbFiles), FALSE), Of(form->lbFiles));
}

TEST_F(MainWindowTest, OpenAsksTheDialogAndListsTheProject) {
  const std::string first = home.Write("first\\First.hpj", ProjectText({"x.rtf", "y.rtf"}));
  home.Write("first\\x.rtf", kOriginal);
  home.Write("first\\y.rtf", kOriginal);

  DialogSeam dialog({first});
  Choose("fo", {});
  ASSERT_EQ(dialog.seen.size(), 1u);
  const gui::DialogSeen& seen = dialog.seen[0];
  EXPECT_EQ(seen.title, "Select a WinHelp Project File (*.hpj)");
  EXPECT_EQ(seen.filter, "WinHelp Project Files (*.hpj)|*.hpj");
  EXPECT_EQ(seen.fileName, "*.hpj");
  EXPECT_EQ(seen.initialDir, "C:\\") << "before the first choice: the root of drive C:";
  EXPECT_NE(seen.flags & OFN_READONLY, 0u) << "the read-only box ticked";
  EXPECT_EQ(seen.flags & OFN_HIDEREADONLY, 0u) << "and shown";
  EXPECT_NE(seen.flags & OFN_PATHMUSTEXIST, 0u);
  EXPECT_NE(seen.flags & OFN_FILEMUSTEXIST, 0u);
  EXPECT_EQ(seen.flags & OFN_NOCHANGEDIR, 0u) << "the dialog leaves the chosen folder current";
  EXPECT_EQ(seen.owner, Of(*form));

  const Shown shown = gui::Read();
  EXPECT_EQ(shown.project, "Project: " + first);
  EXPECT_EQ(shown.caption, "Quenlow - First.hpj");
  EXPECT_EQ(shown.rows, (std::vector<std::string>{"x.rtf", "y.rtf"}));
  EXPECT_EQ(shown.selected, -1);
  EXPECT_TRUE(shown.goEnabled);

  // Later the dialog starts at the last project, without a folder of its own; what the opening
  // shows is tested on both systems (common/main_window_test.cpp).
  const std::string next = home.Write("next\\next.hpj", ProjectText({"a.rtf"}));
  DialogSeam again({next});
  Choose("fo", {});
  ASSERT_EQ(again.seen.size(), 1u);
  EXPECT_EQ(again.seen[0].fileName, first) << "starts with the last project";
  EXPECT_EQ(again.seen[0].initialDir, "");
  EXPECT_EQ(gui::Read().project, "Project: " + next);
}

TEST_F(MainWindowTest, GoRepairsEveryRowOnceInListOrderAndShowsEachStep) {
  const std::vector<std::string> names = {"one.rtf", "caf\xE9.rtf", "Three.RTF"};
  const std::string project = home.Write("p\\p.hpj", ProjectText(names));
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(home.Write("p\\" + name, kOriginal));
  Open(project);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 2) {
      // A row selected by hand does not change where the run starts.
      SendMessageA(Of(form->lbFiles), LB_SETCURSEL, 2, 0);
      ASSERT_EQ(gui::Read().selected, 2);
    }
    Sleep(50);  // so that the run's first paint is not held back by the last one
    RunWatch watch(files);
    const ULONGLONG start = GetTickCount64();
    // The second run's box is closed with Esc: OK is its cancel button as well.
    ExpectAllDone(Go(run == 2));
    const ULONGLONG elapsed = GetTickCount64() - start;

    const std::string& done = run == 1 ? kOnce : kTwice;
    const std::string& before = run == 1 ? kOriginal : kOnce;
    // The second run begins with the bar full from the first: it empties it before the first file.
    if (run == 2) {
      ASSERT_FALSE(watch.steps.empty());
      EXPECT_EQ(watch.steps.front().shown.barValue, 0);
      EXPECT_EQ(watch.steps.front().contents, std::vector<std::string>(3, before)) << "emptied before the first file";
      watch.steps.erase(watch.steps.begin());
    }
    ASSERT_EQ(watch.steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const RunWatch::Step& step = watch.steps[static_cast<std::size_t>(i)];
      // Each run fills the empty bar, one file after the other.
      EXPECT_EQ(step.shown.barValue, i + 1);
      EXPECT_EQ(step.shown.barMax, 3);
      EXPECT_EQ(step.shown.selected, i);
      EXPECT_EQ(step.shown.fileLabel, names[static_cast<std::size_t>(i)]);
      for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(step.contents[static_cast<std::size_t>(f)], f <= i ? done : before) << "file " << f;
      }
    }
    // The user sees the run: the first row's selection and name were on the screen before the first
    // file was done (the controls paint a new text or selection at once, or wait for the window to be
    // painted), and the window was painted no more often than about 30 times a second.
    EXPECT_FALSE(watch.steps.front().unpainted);
    EXPECT_LE(watch.steps.back().painted.size(), static_cast<std::size_t>(1 + elapsed / 33));

    gui::ExpectRunEnded(gui::Read(), 2, "Three.RTF", 3, 3);
  }
  EXPECT_EQ(gui::ReadBytes(home / "p\\one.rtk"), kOriginal);
  EXPECT_EQ(gui::ReadBytes(home / "p\\caf\xE9.rtk"), kOriginal);
  EXPECT_EQ(gui::ReadBytes(home / "p\\Three.rtk"), kOriginal);
}

// The current-file label shows the whole of its caption: its last glyph, also one that reaches past
// its advance (the hook of an 'f'), is inside the label.
TEST_F(MainWindowTest, TheCurrentFileLabelShowsItsWholeCaption) {
  for (const std::string name : {"AfxPrint.rtf", "f", "Wolf", "caf\xE9.rtf", "A.RTF"}) {
    SCOPED_TRACE(name);
    HWND label = Of(form->lblFileProcess);
    form->lblFileProcess.SetCaption(name);
    // The caption drawn on a wide white ground in the label's font: the column right of its ink.
    HDC screen = GetDC(label);
    HDC dc = CreateCompatibleDC(screen);
    const int width = 400, height = 60;
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label, WM_GETFONT, 0, 0)));
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, name.c_str(), static_cast<int>(name.size()), &all, DT_NOPREFIX | DT_SINGLELINE | DT_LEFT | DT_TOP);
    int inkEnd = 0;
    for (int x = 0; x < width; ++x) {
      for (int y = 0; y < height; ++y) {
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) inkEnd = x + 1;
      }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(label, screen);
    RECT client;
    GetClientRect(label, &client);
    EXPECT_GT(inkEnd, 0);
    EXPECT_GE(client.right, inkEnd) << "the label cuts its caption's last glyph";
  }
}

// The system's own dialog, as a user meets it: it starts in C:\ with the read-only box ticked, and
// a project chosen with the box still ticked opens and is repaired as any other.
TEST_F(MainWindowTest, TheSystemsOpenDialogStartsInTheRootOfC) {
  const std::string project = home.Write("real\\Real.hpj", ProjectText({"x.rtf"}));
  home.Write("real\\x.rtf", kOriginal);
  std::string folder;
  int readOnly = -1;
  Choose("fo", {[&](HWND dialog) {
    gui::Settle(200);
    // The dialog is the wide one: its messages carry UTF-16.
    wchar_t path[MAX_PATH] = {};
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(path)) > 0) {
      folder = forms::win32::Utf8(path);
    }
    const HWND box = GetDlgItem(dialog, chx1);
    if (box != nullptr && IsWindowVisible(box)) readOnly = static_cast<int>(SendMessageA(box, BM_GETCHECK, 0, 0));
    const std::wstring name = forms::win32::Wide(project);
    SendMessageW(dialog, CDM_SETCONTROLTEXT, edt1, reinterpret_cast<LPARAM>(name.c_str()));
    // The name box is a combo box in some versions of the dialog.
    SendMessageW(dialog, CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(name.c_str()));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  }});
  EXPECT_EQ(folder, "C:\\");
  EXPECT_EQ(readOnly, BST_CHECKED);
  EXPECT_EQ(gui::Read().project, "Project: " + project);
  ExpectAllDone(Go());
  EXPECT_NE(gui::ReadBytes(home / "real\\x.rtf"), kOriginal) << "the ticked box opens nothing read-only";
}

}  // namespace
}  // namespace quenlow
