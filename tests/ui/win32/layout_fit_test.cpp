// The Win32 windows on any screen: every caption fits its box in the font the screen gives it, the
// about box's picture is drawn at the screen's density, and every window shows inside the screen's
// work area. The suite runs twice: as the other GUI tests (96 dpi) and at 144 dpi.
#include "gui.h"  // first: see handles.h

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/window_test.h"
#include "ui/About.h"
#include "ui/main.h"
#include "ui/problem.h"

namespace quenlow {
namespace {

HWND Of(const forms::TControl& control) { return control.GetHandle().hwnd; }

BOOL CALLBACK Collect(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Each caption of "window" (its static texts and labels) fits: a wrapped one in its lines, any
// other on its line, each inside its parent, inside the frame of a panel or a group box.
void ExpectCaptionsFit(HWND window) {
  std::vector<HWND> children;
  EnumChildWindows(window, &Collect, reinterpret_cast<LPARAM>(&children));
  int checked = 0;
  for (HWND child : children) {
    const std::string text = gui::Text(child);
    if (ClassOf(child) != "Static" || text.empty()) continue;
    SCOPED_TRACE(text.substr(0, 40));
    ++checked;
    RECT client;
    GetClientRect(child, &client);
    const bool wrap = (static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)) & SS_TYPEMASK) == SS_LEFT;
    HDC dc = GetDC(child);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(child, WM_GETFONT, 0, 0)));
    RECT needed{0, 0, wrap ? client.right : 0, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, before);
    ReleaseDC(child, dc);
    EXPECT_LE(needed.bottom, client.bottom) << "the last lines are cut off";
    EXPECT_LE(needed.right, client.right) << "the end of the line is cut off";
    HWND parent = GetParent(child);
    RECT place, room;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&place), 2);
    GetClientRect(parent, &room);
    EXPECT_LE(place.right, room.right - (parent == window ? 0 : forms::win32::Scaled(2))) << "past its parent's edge";
  }
  EXPECT_GT(checked, 0);
}

void ExpectOnScreen(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor));
  RECT rect;
  GetWindowRect(window, &rect);
  const RECT& area = monitor.rcWork;
  EXPECT_TRUE(rect.left >= area.left && rect.top >= area.top && rect.right <= area.right && rect.bottom <= area.bottom)
      << "the window at " << rect.left << ", " << rect.top << " to " << rect.right << ", " << rect.bottom
      << " runs off the work area to " << area.right << ", " << area.bottom;
}

class LayoutFitTest : public gui::MainFormTest {
 protected:
  // Chooses the Help item that "keys" lead to and lets "check" look at the window it shows.
  void Help(const char* keys, const std::function<void(HWND)>& check) {
    gui::Modals modals({[&check](HWND modal) {
      gui::Settle(100);
      check(modal);
      PostMessageA(modal, WM_SYSCOMMAND, SC_CLOSE, 0);
    }});
    gui::Choose(Of(*form), keys);
    gui::Settle(200);
    gui::ExpectAllAnswered(modals);
  }
};

TEST_F(LayoutFitTest, EveryCaptionFitsAndEveryWindowIsOnTheScreen) {
  // The density the run is for (QUENLOW_EXPECT_DPI), where it sets one.
  if (const char* dpi = std::getenv("QUENLOW_EXPECT_DPI")) {
    ASSERT_EQ(forms::win32::Scaled(96), std::atoi(dpi)) << "the screen's density";
  }
  {
    SCOPED_TRACE("main window");
    ExpectCaptionsFit(Of(*form));
    ExpectOnScreen(Of(*form));
  }
  Help("ha", [](HWND window) {
    SCOPED_TRACE("about box");
    ExpectCaptionsFit(window);
    ExpectOnScreen(window);
    // The picture at the screen's density: its last pixel, the silver ground, where 41 x 34 pixels
    // at 96 dpi end on this screen.
    HWND picture = Of(AboutBox->ProgramIcon);
    UpdateWindow(picture);
    HDC dc = GetDC(picture);
    const COLORREF corner = GetPixel(dc, forms::win32::Scaled(41) - 1, forms::win32::Scaled(34) - 1);
    const COLORREF past = GetPixel(dc, forms::win32::Scaled(41) + 1, forms::win32::Scaled(34) + 1);
    ReleaseDC(picture, dc);
    EXPECT_EQ(corner, RGB(192, 192, 192)) << "the picture is not drawn to the screen's scale";
    EXPECT_NE(past, RGB(192, 192, 192)) << "the picture is drawn larger than the screen's scale";
  });
  Help("h\r", [](HWND window) {
    SCOPED_TRACE("explanation window");
    ExpectOnScreen(window);
  });
}

// A listed name far longer than the current-file label's room: the label stays inside its group box,
// off its frame, and ends in an ellipsis instead of a letter cut in two at its edge; its text stays
// the whole name.
TEST_F(LayoutFitTest, ALongNameStaysInsideTheProgressGroup) {
  std::string name;
  while (name.size() < 196) name += "WideWordsW";
  name.resize(196);
  name += ".rtf";
  gui::TempDir dir;
  const std::string project = dir.Write("p.hpj", gui::ProjectText({name}));
  dir.Write(name, gui::kOriginal);
  {
    gui::DialogSeam dialog({project});
    gui::Choose(Of(*form), "fo");
    gui::Settle(100);
  }
  gui::BoxSeen box;
  {
    gui::Modals modals({gui::CloseBox(&box)});
    gui::Choose(Of(*form), "g");
    gui::Settle(100);
    gui::ExpectAllAnswered(modals);
  }
  EXPECT_EQ(box.text, "All done!");
  HWND label = Of(frmFix->lblFileProcess);
  EXPECT_EQ(gui::Text(label), name);
  HWND group = GetParent(label);
  RECT place, room;
  GetWindowRect(label, &place);
  MapWindowPoints(nullptr, group, reinterpret_cast<POINT*>(&place), 2);
  GetClientRect(group, &room);
  EXPECT_LE(place.right, room.right - forms::win32::Scaled(2)) << "runs over the frame";
  EXPECT_GT(place.right - place.left, room.right / 2) << "takes the room there is";
  // No glyph is cut at the right edge: the last column of what the label draws is all background.
  RedrawWindow(label, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT client;
  GetClientRect(label, &client);
  HDC dc = GetDC(label);
  const COLORREF ground = GetPixel(dc, client.right - 1, 0);
  int cutAt = -1;
  for (int y = 0; y < client.bottom && cutAt < 0; ++y) {
    if (GetPixel(dc, client.right - 1, y) != ground) cutAt = y;
  }
  ReleaseDC(label, dc);
  EXPECT_EQ(cutAt, -1) << "a letter is cut at row " << cutAt;
}

}  // namespace
}  // namespace quenlow
