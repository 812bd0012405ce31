// What the files of the Qt implementation of the window framework share: the handles behind the
// framework's objects, the decoding of texts for display, and the helpers that build controls.
//
// Every control is a Qt widget named after the control (QObject::objectName), held through a guarded
// pointer: a control whose widget went with its parent's does not delete it again. Texts go to Qt as
// plain text, decoded by AnsiToUtf8; paths go to and come from the file system in its own encoding.
//
// The files: helpers.cpp (this header's functions), controls.cpp (the controls), menus.cpp (the main
// menu and its items), form.cpp (forms and their modal showing), application.cpp (the application
// object with its message loop and failure report, the open dialog, message boxes, web addresses).
#pragma once

#include <QAction>
#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/forms/forms.h"

namespace quenlow::forms {

struct TControl::Handle {
  QWidget* widget = nullptr;
  QPointer<QWidget> alive;            // null once Qt has deleted the widget with its parent
  QWidget* client = nullptr;          // where child controls go: the widget itself unless set
  QMenuBar* menuBar = nullptr;        // forms only
  QEventLoop* modalLoop = nullptr;    // forms only: the loop of a modal showing under way
  QMetaObject::Connection stayOnTop;  // forms only: follows the program's being active
  bool fitted = false;                // forms only: the layout was fitted to its captions
  void Set(QWidget* w) {
    widget = w;
    alive = w;
  }
  QWidget* Container() const { return client != nullptr ? client : widget; }
};

struct TMenuItem::Handle {
  QAction* action = nullptr;
  QPointer<QAction> actionAlive;
  QMenu* menu = nullptr;  // the subitems, once there are any
  QPointer<QMenu> menuAlive;
  QWidget* holder = nullptr;  // the menu bar or menu that shows the item
  void SetAction(QAction* a) {
    action = a;
    actionAlive = a;
  }
};

namespace qt {

// The open-file dialog's seam: while set, TOpenDialog::Execute asks it instead of showing the
// dialog (for tools that work the windows without a user, as the picture tool does). It gets the
// dialog and returns true with the chosen path, or false for a cancelled dialog.
extern std::function<bool(const TOpenDialog& dialog, std::string& chosen)> OpenDialogSeam;

// A text of the framework (ANSI bytes) as Qt shows it.
QString Display(std::string_view bytes);

// Work on a widget that only shows at the next paint (a label's new text and size), held back until
// then: a run that changes a caption many times between two paints lays out only the last. The
// newest "apply" for the same widget and kind replaces an older one. Done in ApplyDeferred, which
// TForm::Update calls before it paints and the message loop calls as soon as it runs again; an
// "apply" whose widget is gone is dropped.
void DeferUntilPaint(QWidget* widget, int kind, std::function<void()> apply);
void ApplyDeferred();
// A path of the file system, its bytes as the file system takes them, and back.
QString FromPath(std::string_view path);
std::string ToPath(const QString& path);

QFont MakeFont(const TFont& font);
// The face the layouts are set in (MakeFont's face for the layouts' own "MS Sans Serif"): the
// application's font takes it, so that menus, dialogs and message boxes match the windows.
QString LayoutFace();
// The room a window's title bar takes beside its title, for a font "lineHeight" pixels high: the
// window menu and the three buttons of the usual window systems, with their margins.
inline int TitleBarRoom(int lineHeight) { return 8 * lineHeight; }
// "text" as a text of its own colour shows on "ground": the same colour where the two differ in
// luminance by 4.5:1 or more; else the colour of its hue nearest to it, lighter on a dark ground and
// darker on a light one, that does.
QColor Readable(QColor text, QColor ground);
double Contrast(const QColor& a, const QColor& b);
QColor MakeColor(TColor color);

// The handle of a new control whose widget is "widget", named "name".
std::unique_ptr<TControl::Handle> NewHandle(QWidget* widget, const char* name);
// Where the controls created on "parent" go.
inline QWidget* ContainerOf(TWinControl& parent) { return parent.GetHandle().Container(); }
template <class W>
W* As(const TControl& control) {
  return static_cast<W*>(control.GetHandle().widget);
}

// Widget properties: the mark of the widgets that are controls, and their place in the focus order
// when one was set.
inline constexpr char kControlProperty[] = "quenlowControl";
inline constexpr char kTabOrderProperty[] = "quenlowTabOrder";
// Labels that take their size from their caption.
inline constexpr char kAutoSizeProperty[] = "quenlowAutoSize";
// The controls of the form whose window is "window" that take the focus by Tab, in tab order.
std::vector<QWidget*> FocusOrder(QWidget* window);

// The top-level widget of a form: ends the form's modal showing when the user closes it by its
// title bar, and tells the form's application when it closes otherwise.
void KeepOnScreen(QWidget* window);

class FormWindow : public QWidget {
 public:
  FormWindow(TForm& form, QWidget* owner)
      : QWidget(owner, owner != nullptr ? Qt::Window : Qt::WindowFlags()), FForm(form) {}
  TForm& Form() const { return FForm; }
  // Set when the window shows: once the window system has given it its frame (which some give only
  // after the window is on the screen), the window is moved inside the screen's area again.
  bool keepOnScreen = false;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Files dragged from the file manager, once the form takes them (TForm::SetOnDropFiles).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TForm& FForm;
};

}  // namespace qt
}  // namespace quenlow::forms
