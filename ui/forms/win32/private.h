// The window framework on the Win32 API.
//
// Every control is a window of the platform's own kind: STATIC for labels, the bevel and static
// texts, BUTTON for push buttons and the frame of a group box, LISTBOX, EDIT for the memo and
// msctls_progress32. Panels and group boxes are windows of the framework's own class that hold
// their controls; images are drawn by a class of their own. Texts go to the ANSI ("A") functions as
// they are, so the system decodes them in its own code page; labels, which show paths, are Unicode
// windows given their captions through Wide(), and the open dialog and dropped files give paths
// in UTF-8. Sizes and positions are kept at 96 dpi
// and scaled to the screen's pixels per inch when they reach a window.
//
// What the files of the Win32 implementation of the window framework share: the framework's window
// classes, the screen's density, fonts and colours, the making and placing of controls, and the
// window procedures that the classes register.
//
// The files: helpers.cpp (most of this header's functions and the program-wide state), controls.cpp
// (the controls and the window procedures of panels, pictures and subclassed controls), menus.cpp
// (the main menu and its items), form.cpp (forms: their window procedure, placement, fitting and
// modal showing), application.cpp (the application object with its message loop and failure
// report, the open dialog, message boxes, web addresses).
#pragma once

#include "ui/forms/win32/handles.h"  // first: windows.h before the other system headers

#include <shlobj.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/forms/win32/xpm.h"

namespace quenlow::forms::win32 {

inline constexpr char kFormClass[] = "QuenlowForm";
inline constexpr char kBoxClass[] = "QuenlowBox";  // panels and group boxes
inline constexpr char kImageClass[] = "QuenlowImage";
inline constexpr char kHandleProperty[] = "QuenlowHandle";
inline constexpr UINT_PTR kSubclassId = 1;

HINSTANCE Instance();

// The program-wide state: the screen's pixels per inch, the creation order of controls, the ids of
// menu commands and controls, the menu items by id, the forms that exist, and whether Run shows
// the main form for the first time.
extern int gDpi;
extern int gSequence;
extern UINT gNextMenuId;
extern int gNextControlId;
extern std::unordered_map<UINT, TMenuItem*> gMenuItems;
extern std::vector<TControl::Handle*> gForms;
extern bool gShowingMainForm;

// "length" at 96 dpi in screen pixels, and back (rounding up, so that a text keeps its room).
int Scale(int length);
int Unscale(int pixels);

TControl::Handle* HandleOf(HWND hwnd);
bool IsFormWindow(HWND hwnd);

COLORREF ColorOf(TColor color);
HFONT MakeFont(const TFont& font);
// The font a control shows: its own, else its form's.
HFONT EffectiveFont(const TControl::Handle& handle);
const TFont* EffectiveFontSpec(const TControl::Handle& handle);
void ApplyFont(TControl::Handle& handle);

// Moves the control's window to its place, scaled to the screen.
void PlaceWindow(const TControl::Handle& handle);
// Puts the controls on "parent" in their tab order.
void OrderChildren(TControl::Handle& parent);
void FocusFirst(HWND window);
void ClickButton(TControl::Handle& handle);
// What a form and the framework's boxes do with the messages of the controls on them. True when
// "message" was one of them.
bool ChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// The window procedures of the framework's classes, and of the controls it subclasses.
LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ImageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data);
void RegisterClasses();

// A new control of kind "kind" on "parent": a window of "windowClass" with "style", shown, in the
// form's font, after the controls created before it in the tab order.
std::unique_ptr<TControl::Handle> NewControl(Kind kind, TWinControl& parent, const char* name, const char* windowClass,
                                             DWORD style, DWORD exStyle = 0);
HICON MakeIcon(const xpm::Picture& picture);

// Labels: whether the caption is broken into lines, and the room it takes in screen pixels.
bool IsWrapped(const TControl::Handle& label);
SIZE LabelText(const TControl::Handle& label, int wrapWidth);
// How far from its parent's left edge an auto-sized label may reach, at 96 dpi: to the right edge
// of the form's client area, or inside the frame of the control that holds it.
int LabelRoom(const TControl::Handle& label);

// Forms.
void CloseForm(TControl::Handle& handle);
void SetStayOnTop(HWND hwnd, bool onTop);
void FitLayout(TControl::Handle& form);
void KeepOnScreen(HWND hwnd);
void FitFormToClient(TControl::Handle& handle);

int MenuPosition(HMENU menu, UINT id);
std::string HomeFolder();
HWND OwnerForBox();

// Texts and paths in UTF-16 and back. A text that is valid UTF-8 is read as UTF-8 (the native paths
// of this system: the open dialog's and the dropped files' paths come back in UTF-8, so that a
// folder outside the ANSI code page reaches the engine whole), any other in the ANSI code page.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view wide);
BOOL CALLBACK CollectEnabled(HWND window, LPARAM list);

}  // namespace quenlow::forms::win32
