// Driving the real widgets of the desktop program in tests: finding them, reading what they show,
// and answering the modal dialogs and message boxes that a menu command opens.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

#include "common/answers.h"
#include "common/shown.h"

namespace quenlow::gui {

// The visible top-level window named "frmFix".
QWidget* MainWindow();

// The widget or action named "name" in the main window.
template <class T>
T* Find(const char* name) {
  QWidget* window = MainWindow();
  return window != nullptr ? window->findChild<T*>(QString::fromUtf8(name)) : nullptr;
}


// Lets pending events run (layout, paint, deferred deletes).
void Settle();

// Chooses a menu item as the user does: an item of the menu bar is clicked there; an item of a
// submenu is triggered through its action, which ignores disabled items as the menu does.
void Choose(const char* name);

// What an open dialog showed when it was answered.
struct DialogSeen {
  QString title;
  QStringList filters;
  QString directory;
  QString nameBox;
  bool native = true;
  bool mustExist = false;
  QStringList listed;    // the names the dialog lists in its folder (read when asked for)
  bool refused = false;  // the dialog would not take the typed name, so it was cancelled
};

// What a message box showed when it was closed.
struct BoxSeen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QString okText;
  bool okIsDefault = false;
  bool okIsEscape = false;
};

// Answers the modal windows that appear, in order, while it lives; each answer gets the window. A
// window that becomes the active modal one again (the dialog, once its own warning is closed) counts
// as appearing again.
// A modal window for which no answer is left is counted as unexpected and closed.
class Modals : public AnswerQueue<QWidget*> {
 public:
  explicit Modals(std::vector<Answer> answers);
  ~Modals();
  Modals(const Modals&) = delete;
  Modals& operator=(const Modals&) = delete;

 private:
  void Poll();
  QPointer<QWidget> FCurrent;
  QTimer FTimer;
};

// Answers for open dialogs: type "path" into the name box and press Open (Cancel when the dialog
// does not let Open be pressed for that name); or press Cancel. With
// "listFolder", the names listed in the dialog's folder are read first.
Modals::Answer ChooseFile(const std::string& path, DialogSeen* seen = nullptr, bool listFolder = false);
Modals::Answer CancelDialog(DialogSeen* seen = nullptr);
// Answer for message boxes: read it and press its OK button, or Esc given "escape".
Modals::Answer CloseBox(BoxSeen* seen, bool escape = false);

}  // namespace quenlow::gui
