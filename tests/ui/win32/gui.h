// Driving the real Win32 windows of the desktop program in tests: reading what their controls
// show, choosing menu items through the menu's own keyboard interface, and answering the modal
// windows (message boxes, the about box, the explanation window) that a command opens.
#pragma once

#include "ui/forms/win32/handles.h"  // first: see there

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/answers.h"
#include "common/files.h"
#include "common/shown.h"

namespace quenlow::gui {

std::string Text(HWND window);


// Handles the messages that are waiting, for at least "ms" milliseconds.
void Settle(int ms = 30);

// Opens the menu of the main window as Alt and the underlined letters do: "keys" are the mnemonic
// letters, the first on the menu bar ('g' chooses Go!), the next in the submenu it opens; '\r' is
// Enter, which chooses the highlighted item.
void Choose(HWND window, const std::string& keys);
// The same without handling the messages: the loop that runs next does.
void PostMenuKeys(HWND window, const std::string& keys);

// What a message box showed when it was answered.
struct BoxSeen {
  std::string title;
  std::string text;
  bool icon = false;       // an icon is shown
  bool errorIcon = false;  // the error icon
  int buttons = 0;
  std::string okText;
  bool okIsDefault = false;
};

// Answers the modal windows that appear while it lives, one answer each, in order. A modal
// window for which no answer is left is counted as unexpected and closed.
class Modals : public AnswerQueue<HWND> {
 public:
  explicit Modals(std::vector<Answer> answers);
  ~Modals();
  Modals(const Modals&) = delete;
  Modals& operator=(const Modals&) = delete;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Poll();
  HWND FCurrent = nullptr;
  UINT_PTR FTimer = 0;
  bool FBusy = false;
};

// Answer for message boxes: read it and press its OK button (or Esc with "escape").
Modals::Answer CloseBox(BoxSeen* seen, bool escape = false);

// What the open-file dialog was asked to show.
struct DialogSeen {
  std::string title;
  std::string filter;      // with '|' for the NULs between its parts
  std::string initialDir;  // null reads as empty
  std::string fileName;    // the name box at first
  DWORD flags = 0;
  HWND owner = nullptr;
  int shown = 0;
};

// Stands in for the open-file dialog while it lives: each showing records what it was asked and
// gives the next answer, a path (chosen) or an empty text (cancelled). Given "wander", a folder, the
// user goes there in the dialog before the answer: the dialog leaves it the current folder, as the
// system's does.
class DialogSeam {
 public:
  explicit DialogSeam(std::vector<std::string> answers);
  ~DialogSeam();
  DialogSeam(const DialogSeam&) = delete;
  DialogSeam& operator=(const DialogSeam&) = delete;
  std::vector<DialogSeen> seen;
  std::deque<std::string> answers;
  std::string wander;

 private:
  static BOOL WINAPI Show(OPENFILENAMEW* dialog);
  decltype(forms::win32::GetOpenFileNameHook) FBefore;
};

// Stands in for the shell while it lives: records each ShellExecuteA call and reports success.
struct ShellCall {
  HWND owner;
  std::string verb, file;
  bool parameters, directory;  // given (non-null)
  int show;
};
class ShellSeam {
 public:
  ShellSeam();
  ~ShellSeam();
  ShellSeam(const ShellSeam&) = delete;
  ShellSeam& operator=(const ShellSeam&) = delete;
  std::vector<ShellCall> calls;
  INT_PTR result = 42;

 private:
  static HINSTANCE WINAPI Execute(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
  decltype(forms::win32::ShellExecuteHook) FBefore;
};


}  // namespace quenlow::gui
