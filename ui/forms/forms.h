// The window framework of the desktop program: forms, the few control kinds they hold, the main
// menu, the open-file dialog, message boxes and the application object with its message loop.
//
// Window classes derive from TForm and hold their controls as members; they see only this header.
// The implementation (forms.cpp) sits on Qt 6 Widgets and is the only code that knows Qt, so another
// implementation of this header can take its place without touching the window classes.
//
// Texts: every caption, row, path and message that passes through this interface is a byte string
// in the system's ANSI code page, kept exactly as given; only what is drawn on the screen is decoded
// (AnsiToUtf8 in ansi.h). Captions are plain text: no markup, no mnemonic, except in menu items,
// where '&' marks the letter that is underlined and chosen with the keyboard.
//
// Failures: event handlers may throw. The application object catches the failure where it
// dispatches the handler and reports it in a message box; no exception leaves a handler.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenlow::forms {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

// An event handler; "sender" is the object that fired it.
using TNotifyEvent = std::function<void(TObject* sender)>;

// A font: face name, character height in pixels (the em height, without internal leading) and
// style. When the face is not installed, the system's sans-serif face is used at the same height.
struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = 11;
  bool Bold = false;
  bool Italic = false;
};

class TForm;

// A visible control: a rectangle in its parent's client area, in pixels at 96 dpi (the platform
// scales them on denser screens).
class TControl : public TObject {
 public:
  ~TControl() override;

  void SetBounds(int left, int top, int width, int height);
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  // Gives the control its own font instead of its parent's.
  void SetFont(const TFont& font);

  struct Handle;  // the platform's widget; defined by the implementation
  Handle& GetHandle() const { return *FHandle; }

 protected:
  TControl(std::unique_ptr<Handle> handle, const char* name);

 private:
  std::unique_ptr<Handle> FHandle;
};

// A control that holds other controls: the parent of the controls created on it.
class TWinControl : public TControl {
 protected:
  using TControl::TControl;
};

// Text drawn on its parent (TLabel) or in a window of its own (TStaticText). With AutoSize the
// control takes its size from its caption whenever the caption changes; with WordWrap the caption
// is broken into lines at blanks inside the control's width.
class TCustomLabel : public TControl {
 public:
  void SetCaption(std::string caption);
  const std::string& Caption() const { return FCaption; }
  void SetAutoSize(bool autoSize);
  void SetWordWrap(bool wordWrap);

 protected:
  TCustomLabel(TWinControl& parent, const char* name);

 private:
  void AdjustSize();
  std::string FCaption;
  bool FAutoSize = true;
};

class TLabel : public TCustomLabel {
 public:
  TLabel(TWinControl& parent, const char* name) : TCustomLabel(parent, name) {}
};

class TStaticText : public TCustomLabel {
 public:
  TStaticText(TWinControl& parent, const char* name) : TCustomLabel(parent, name) {}
};

// A list of text rows with single selection, in the order added. It takes the keyboard focus.
class TListBox : public TControl {
 public:
  TListBox(TWinControl& parent, const char* name);

  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Item(int index) const;
  void Clear();
  // Lets "edit" change the rows in place, e.g. append to them; the list shows the rows as they are
  // afterwards, also when "edit" throws.
  template <class Edit>
  void EditItems(Edit&& edit);
  // The selected row, or -1. Selecting a row scrolls it into view; -1 selects none.
  int ItemIndex() const;
  void SetItemIndex(int index);
  void SetItemHeight(int height);

 private:
  void ItemsChanged();
  std::vector<std::string> FItems;
};

template <class Edit>
void TListBox::EditItems(Edit&& edit) {
  struct Sync {
    TListBox& box;
    ~Sync() { box.ItemsChanged(); }
  } sync{*this};
  edit(FItems);
}

// A framed box with a caption that holds other controls.
class TGroupBox : public TWinControl {
 public:
  TGroupBox(TWinControl& parent, const char* name);
  void SetCaption(std::string caption);
  const std::string& Caption() const { return FCaption; }

 private:
  std::string FCaption;
};

// A horizontal progress bar without text. Position stays within Min .. Max: setting the range
// moves a position that falls outside it to the nearest end, and a step that would carry it past
// Max starts the bar over from Min, as far past Min as it would have gone past Max (modulo the
// range's width).
class TProgressBar : public TControl {
 public:
  TProgressBar(TWinControl& parent, const char* name);

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int Position() const { return FPosition; }
  int Step() const { return FStep; }
  void SetMin(int value);
  void SetMax(int value);
  void SetStep(int value) { FStep = value; }
  void StepIt();

 private:
  void Show();
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  int FStep = 10;
};

// A drawn frame: here the lowered box that serves as a divider line.
class TBevel : public TControl {
 public:
  TBevel(TWinControl& parent, const char* name);
};

class TMainMenu;

// A menu item. On the menu bar an item without subitems is a command of its own; one with subitems
// opens them. The caption "-" makes a separator line. OnClick is called when the user chooses the
// item, only while it is enabled.
class TMenuItem : public TObject {
 public:
  TMenuItem(TMainMenu& menu, const char* name, std::string caption);
  TMenuItem(TMenuItem& parent, const char* name, std::string caption);
  ~TMenuItem() override;

  bool Enabled() const;
  void SetEnabled(bool enabled);
  const std::string& Caption() const { return FCaption; }
  TNotifyEvent OnClick;

  struct Handle;
  Handle& GetHandle() const { return *FHandle; }

 private:
  std::string FCaption;
  std::unique_ptr<Handle> FHandle;
};

// The menu bar of a form.
class TMainMenu : public TObject {
 public:
  TMainMenu(TForm& form, const char* name);
  TForm& Form() const { return FForm; }

 private:
  TForm& FForm;
};

// The platform's dialog for choosing one existing file to open.
//   Filter: pairs of description and pattern separated by '|' ("Text files (*.txt)|*.txt"); a
//     pattern may list several, separated by ';'. Names match the patterns in any letter case.
//   FileName: what the name box shows at first; after a choice, the chosen path. When it holds a
//     folder, the dialog starts there; otherwise in InitialDir, or, while that is empty, in the
//     user's home folder.
class TOpenDialog : public TObject {
 public:
  enum Option : unsigned { ofPathMustExist = 1, ofFileMustExist = 2 };

  explicit TOpenDialog(TForm& owner, const char* name);

  std::string Title;
  std::string Filter;
  std::string FileName;
  std::string InitialDir;
  unsigned Options = 0;

  // Runs the dialog modally. True when a file was chosen: FileName then holds its full path.
  bool Execute();

 private:
  TForm& FOwner;
  std::string FName;
};

// A top-level window with a client area for its controls and, optionally, a menu bar above it.
// The window has a fixed size: that of its client area plus the menu bar and the frame.
class TForm : public TWinControl {
 public:
  explicit TForm(const char* name);
  ~TForm() override;

  void SetCaption(std::string caption);
  const std::string& Caption() const { return FCaption; }
  // The outer top-left corner of the window on the screen.
  void SetPosition(int left, int top);
  void SetClientSize(int width, int height);
  // The font of the form and of every control that has none of its own.
  void SetFormFont(const TFont& font);
  void Show();
  // Closes the window; closing the application's main form ends its message loop.
  void Close();
  // Paints what changed since the last paint now, without taking any input. Meant for a loop that
  // holds the thread: call it after each step; it paints at most about 30 times a second, and what
  // it skips is painted once the loop returns to the message loop.
  void Update();

 private:
  std::string FCaption;
  std::chrono::steady_clock::time_point FLastPaint{};
};

// The application object. There is one, created first in the entry point; Application points to it.
class TApplication : public TObject {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void SetTitle(std::string title);
  const std::string& Title() const { return FTitle; }

  // Creates a form of class T that the application owns; the first one becomes the main form.
  // "reference" points to the form from here on.
  template <class T>
  void CreateForm(T*& reference);
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and dispatches input until the main form closes. Returns the exit code.
  int Run();

  // Calls "handler", the dispatch of every event: a failure it throws is reported by ShowException
  // and goes no further.
  void Dispatch(const TNotifyEvent& handler, TObject* sender) noexcept;
  // The report of a failure: a message box captioned with the title, with the error icon and one
  // OK button, showing the failure's message with the full-stop rule applied.
  void ShowException(const std::exception& failure) noexcept;
  void ShowException(std::string_view message) noexcept;

  // Called by a form when it closes.
  void FormClosed(TForm& form);

 private:
  struct Handle;
  std::unique_ptr<Handle> FHandle;
  std::string FTitle;
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
};

extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& reference) {
  auto form = std::make_unique<T>();
  reference = form.get();
  if (FMainForm == nullptr) FMainForm = form.get();
  FForms.push_back(std::move(form));
}

// A modal message box captioned with the application title: the text, no icon, one OK button that
// Enter and Esc choose as well, in the middle of the screen. Returns when the user has closed it.
void ShowMessage(std::string_view text);

}  // namespace quenlow::forms
