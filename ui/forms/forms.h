// The window framework of the desktop program: forms, shown plainly or modally, the few control
// kinds they hold, the main menu, the open-file dialog, message boxes, the application object with
// its message loop, and the hand-over of web addresses to the default web browser.
//
// Window classes derive from TForm and hold their controls as members; they see only this header.
// It has one implementation per platform, each in a folder of its own: qt/ on Qt 6 Widgets, win32/ on
// the Win32 API. They are the only code that knows a toolkit; what every implementation shares is
// platform-neutral (ansi.h, report.h).
//
// Texts: every caption, row, memo text, hint, path and message that passes through this interface is a byte string
// in the system's ANSI code page, kept exactly as given; only what is drawn on the screen is decoded
// (AnsiToUtf8 in ansi.h). The paths of the open dialog and of dropped files are native paths: on
// Windows in UTF-8, as the engine carries them, which a text that is valid UTF-8 is read as. Captions are plain text: no markup, no mnemonic, except in menu items,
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
// The handler of files dropped on a form from the desktop's file manager: their native paths, in
// the order the drop lists them.
using TDropFilesEvent = std::function<void(TObject* sender, const std::vector<std::string>& files)>;

// A colour: red, green and blue as RGB(r, g, b) makes them, or clWindowText, the system's colour for
// text in windows.
using TColor = std::int32_t;
constexpr TColor RGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<TColor>(red | (green << 8) | (blue << 16));
}
inline constexpr TColor clWindowText = -1;
inline constexpr TColor clBlack = RGB(0, 0, 0);
inline constexpr TColor clGreen = RGB(0, 128, 0);

// A font: face name, character height in pixels (the em height, without internal leading), style
// and colour. When the face is not installed, a face of about the same widths is used at the same
// height.
struct TFont {
  std::string Name = "MS Sans Serif";
  int Height = 11;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  TColor Color = clWindowText;
};

// A picture in XPM form: the lines of the C array that an .xpm file declares (values, colours,
// pixels).
using TXpm = const char* const*;

// The mouse pointer over a control.
enum TCursor { crHandPoint };

class TForm;

// A visible control: a rectangle in its parent's client area, in pixels at 96 dpi (the platform
// scales them on denser screens).
class TControl : public TObject {
 public:
  ~TControl() override;

  void SetBounds(int left, int top, int width, int height);
  // Gives the control its own font instead of its parent's; with clWindowText its text keeps the
  // colour it has.
  void SetFont(const TFont& font);
  void SetCursor(TCursor cursor);
  // The hint: a short text shown beside the mouse pointer when it rests on the control. Every
  // control with a hint shows it; an empty hint shows nothing.
  void SetHint(std::string hint);
  // The control's place among its parent's controls in the keyboard's focus order (Tab), counted
  // from 0; controls that were given none follow in the order they were created. The focus visits
  // the controls inside a control before it moves on to that control's next sibling.
  void SetTabOrder(int order);

  struct Handle;  // the platform's widget; defined by the implementation
  Handle& GetHandle() const { return *FHandle; }

 protected:
  // "handle" holds the platform's widget, already named after the control.
  explicit TControl(std::unique_ptr<Handle> handle);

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

// A label that reports a click (mouse button pressed and released over it), as a link label does.
// It draws its caption plainly, without a shadow.
class TRxLabel : public TCustomLabel {
 public:
  TRxLabel(TWinControl& parent, const char* name);
  TNotifyEvent OnClick;
};

// A push button. A click on a button with a modal result other than mrNone gives it to its form,
// which ends the form's modal showing. With the focus on it, Space and Enter click it; it is never
// its window's default or cancel button, so Enter and Esc elsewhere do nothing.
class TButton : public TControl {
 public:
  TButton(TWinControl& parent, const char* name);
  void SetCaption(std::string caption);
  void SetModalResult(int result) { FModalResult = result; }

 private:
  int FModalResult = 0;
};

// A rectangle in the button-face colour that holds other controls, framed by up to two bevels of
// width 1: the outer one at its edge, the inner one just inside it.
enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TWinControl {
 public:
  TPanel(TWinControl& parent, const char* name);
  void SetBevelOuter(TBevelCut cut);
  void SetBevelInner(TBevelCut cut);
};

// A picture drawn at its own size from the control's top-left corner: not stretched, not centred.
class TImage : public TControl {
 public:
  TImage(TWinControl& parent, const char* name);
  void SetPicture(TXpm xpm);
};

// An editable box of text lines with a frame. Enter starts a new line; Tab moves the focus on.
// Word wrap is on and there are no scroll bars until set otherwise.
enum TScrollStyle { ssVertical };

class TMemo : public TControl {
 public:
  TMemo(TWinControl& parent, const char* name);
  // Replaces the whole text, whose lines end in LF or CR LF, and shows it from its beginning.
  void SetText(std::string_view text);
  void SetScrollBars(TScrollStyle scrollBars);
  void SetWordWrap(bool wordWrap);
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
  // Selects row "index" and scrolls it into view; -1 selects none. Selecting the row that is
  // selected already changes nothing.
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
};

// A horizontal progress bar without text. Position stays within Min .. Max: setting the range or
// the position moves a position that falls outside the range to the nearest end, and a step that
// would carry it past Max starts the bar over from Min, as far past Min as it would have gone past
// Max (modulo the range's width). The rule is the same on every platform (forms/progress.cpp); each
// implementation only shows the bar (Show).
class TProgressBar : public TControl {
 public:
  TProgressBar(TWinControl& parent, const char* name);

  void SetMin(int value);
  void SetMax(int value);
  void SetPosition(int value);
  void SetStep(int value) { FStep = value; }
  void StepIt();
  int Position() const { return FPosition; }

 private:
  // Shows the range and the position the bar has now.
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

  void SetEnabled(bool enabled);
  TNotifyEvent OnClick;

  struct Handle;
  Handle& GetHandle() const { return *FHandle; }

 private:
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
//     folder, the dialog starts there; otherwise in the user's home folder.
class TOpenDialog : public TObject {
 public:
  // ofReadOnly shows the dialog's open-as-read-only box, ticked (where the system's dialog has one).
  enum Option : unsigned { ofPathMustExist = 1, ofFileMustExist = 2, ofReadOnly = 4 };

  explicit TOpenDialog(TForm& owner, const char* name);

  std::string Title;
  std::string Filter;
  std::string FileName;
  // Where the dialog starts while FileName names no folder; empty, or a folder that does not exist
  // here (such as C:\ on Linux): the user's home folder.
  std::string InitialDir;
  unsigned Options = 0;

  // Runs the dialog modally. True when a file was chosen: FileName then holds its full path.
  bool Execute();

 private:
  TForm& FOwner;
  std::string FName;
};

// Modal results: what ends a form's modal showing.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

enum TFormStyle { fsStayOnTop };
enum TPosition { poDesigned, poScreenCenter };

// A top-level window with a client area for its controls and, optionally, a menu bar above it.
// The window has a fixed size: that of its client area plus the menu bar and the frame; its title
// bar has the system menu with the close button, a minimise and a maximise button.
//
// A form created with an owner is the owner's: the owner destroys it when it is itself destroyed,
// unless it has been destroyed before. It is built hidden.
//
// When the window first shows, its layout is fitted to the faces in use: where a caption would not
// fit its box (a face of other widths stands in for the one laid out, a denser screen rounds the
// font up), the places and sizes of all controls and the client area grow by the smallest factor
// that lets every caption fit (forms/fit.h); fonts keep their sizes. Wherever it is placed, the
// window, frame included, is kept inside the available area of its screen.
class TForm : public TWinControl {
 public:
  explicit TForm(const char* name);
  TForm(const char* name, TForm& owner);
  ~TForm() override;

  void SetCaption(std::string caption);
  // The outer top-left corner of the window on the screen.
  void SetPosition(int left, int top);
  void SetClientSize(int width, int height);
  // Where the window shows: poDesigned at the position set, poScreenCenter in the middle of the
  // screen, (screen width - window width) / 2 from the left and likewise from the top, at least 0.
  void SetPosition(TPosition position) { FPosition = position; }
  // fsStayOnTop keeps the window above all windows that are not on top themselves, while the
  // program is the active one; while another program is active it is an ordinary window.
  void SetFormStyle(TFormStyle style);
  void SetIcon(TXpm xpm);
  // The font of the form and of every control that has none of its own.
  void SetFormFont(const TFont& font);
  void Show();
  // Shows the window modally: the program's other windows take no input until the modal result is
  // other than mrNone. A button click gives its modal result; closing the window by its title bar
  // gives mrCancel. Then hides the window, activates the window that was active before, and
  // returns the modal result. When the window shows, the keyboard focus goes to its first control
  // in tab order that takes it, unless a control has it already.
  int ShowModal();
  // Ends a modal showing under way with "result" (other than mrNone).
  void SetModalResult(int result);
  // Lets the window take files dropped on it: each drop of one or more files calls "handler",
  // dispatched as a menu command is (its failure is reported). An empty handler takes drops no more.
  void SetOnDropFiles(TDropFilesEvent handler);
  // A drop of "files" on the window, as the implementation gets it from the window system.
  void DropFiles(const std::vector<std::string>& files);
  // Closes the window: a modally shown one with mrCancel; closing the application's main form ends
  // its message loop.
  void Close();
  // Paints what changed since the last paint now, without taking any input. Meant for a loop that
  // holds the thread: call it after each step; it paints at most about 30 times a second, and what
  // it skips is painted once the loop returns to the message loop.
  void Update();

 private:
  // What the implementation does at most about 30 times a second for Update: paints what changed.
  void PaintNow();
  // What the implementation shows of SetOnDropFiles: whether the window takes drops.
  void AcceptDrops(bool accept);

  TDropFilesEvent FOnDropFiles;
  std::chrono::steady_clock::time_point FLastPaint{};
  TPosition FPosition = poDesigned;
  int FModalResult = mrNone;
  TForm* FOwner = nullptr;
  std::vector<TForm*> FOwned;  // destroyed with this form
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

// Opens the web address "address" in the program the desktop has for such addresses, the default web
// browser, which runs on its own. True when the address was handed on. Shows no message of its own.
bool OpenURL(std::string_view address);

// A modal message box captioned with the application title: the text, no icon, one OK button that
// Enter and Esc choose as well, in the middle of the screen. Returns when the user has closed it.
void ShowMessage(std::string_view text);

}  // namespace quenlow::forms
