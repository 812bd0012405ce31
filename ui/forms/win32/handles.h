// The Win32 window framework's own side of the controls: what a control's Handle holds, and the
// seams through which the tests of the Win32 windows answer the open-file dialog and see what the
// shell is asked to open. Only ui/forms/win32/ and the Windows GUI tests include this header.
#pragma once

// The framework's header comes first: its RGB is a function, which <windows.h> would take for its
// macro of that name.
#include "ui/forms/forms.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quenlow::forms {

enum class Kind { Form, Label, Button, Panel, Image, Memo, ListBox, GroupBox, ProgressBar, Bevel };

struct TControl::Handle {
  Kind kind = Kind::Label;
  std::string name;
  TControl* control = nullptr;
  HWND hwnd = nullptr;            // the control's window; null once it has been destroyed
  HWND frame = nullptr;           // group boxes: the framed box drawn behind their controls
  Handle* parent = nullptr;       // null for forms
  TForm* form = nullptr;          // the form the control is on; a form's own
  int left = 0, top = 0, width = 0, height = 0;  // at 96 dpi
  int sequence = 0;               // creation order, for the tab order of controls given none
  int tabOrder = -1;
  std::vector<Handle*> children;  // the controls on this one
  // Text and looks.
  bool ownFont = false;
  TFont font;
  HFONT hfont = nullptr;          // owned when ownFont, or for a form (its form font)
  bool handCursor = false;
  std::string hint;
  std::function<void()> fit;      // labels: takes the size of the caption again
  bool autoSize = false;          // labels: sized to their caption
  std::function<void()> click;    // buttons: what a click does
  // Labels that report clicks.
  bool clicks = false;
  bool pressed = false;
  // Panels.
  TBevelCut bevelOuter = bvRaised;
  TBevelCut bevelInner = bvNone;
  // Images.
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, top row first
  int pictureWidth = 0, pictureHeight = 0;
  // List boxes.
  int itemHeight = 13;
  HWND rowTip = nullptr;          // the tool tip that shows a cut row whole, once there is one
  int tipRow = -1;                // the row it is shown for, or -1
  std::string tipText;
  // Memos.
  bool scrollVertical = false;
  bool wordWrap = true;
  // Forms.
  HMENU menu = nullptr;
  HWND tooltip = nullptr;
  HWND lastFocus = nullptr;
  HICON iconBig = nullptr, iconSmall = nullptr;
  bool stayOnTop = false;
  bool modal = false;
  bool placed = false;            // a position was set
  bool fitted = false;            // the layout was fitted to its captions
  int clientWidth = 0, clientHeight = 0;
  std::vector<Handle*> members;   // every control of the form, at any depth
};

struct TMenuItem::Handle {
  UINT id = 0;
  HMENU holder = nullptr;   // the menu bar or the popup menu that shows the item
  HMENU submenu = nullptr;  // its subitems, once there are any
  HWND window = nullptr;    // the form whose menu bar it is on
};

namespace win32 {

// The dialog and shell calls the framework makes; tests put their own in place.
extern BOOL(WINAPI* GetOpenFileNameHook)(OPENFILENAMEW*);
extern HINSTANCE(WINAPI* ShellExecuteHook)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);

// Takes one message from the thread's queue, waiting for it, and handles it as the message loop
// does (keyboard navigation included). False when the message was WM_QUIT, which is put back.
bool HandleMessage();

// The pixel count of "length" at 96 dpi on this screen.
int Scaled(int length);

// The menu item whose command is "id", or null.
TMenuItem* MenuItemOf(UINT id);

}  // namespace win32

}  // namespace quenlow::forms
