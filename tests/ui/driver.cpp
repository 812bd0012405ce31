// The main window's driver (common/driver.h) on Qt's widgets: the real open dialog and message boxes
// answered as the user answers them, files dropped as the window system delivers a drag.
#include "common/driver.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

#include "gui.h"
#include "support/lock_holder.h"
#include "support/special_files.h"

namespace quenlow::gui::driver {

const int kManyFiles = 1000;
// The lone byte E9 is é in Windows-1252 and is not valid UTF-8; the row is expected to show the
// same letter as the UTF-8 pair C3 A9.
const std::string kCodePageName = "caf\xE9.rtf";
const std::string kCodePageNameShown = "caf\xC3\xA9.rtf";

namespace {

Box Seen(const BoxSeen& seen) {
  Box box;
  box.title = seen.title.toStdString();
  box.text = seen.text.toStdString();
  box.icon = seen.icon != QMessageBox::NoIcon;
  box.errorIcon = seen.icon == QMessageBox::Critical;
  box.buttons = seen.buttons;
  // remove() edits the string in place, so it works on a copy: "&OK" becomes "OK".
  box.okText = QString(seen.okText).remove('&').toStdString();
  box.okIsDefault = seen.okIsDefault;
  box.okIsEscape = seen.okIsEscape;
  return box;
}

// A dialog at "/tmp/a" with "a.hpj" in its name box gives "/tmp/a/a.hpj", which the tests compare
// with the path of the last project.
std::string Start(const DialogSeen& dialog) {
  return dialog.directory.toStdString() + "/" + dialog.nameBox.toStdString();
}

// Chooses the menu item "name" and answers the windows it opens with "answers"; given "report", one
// message box more is read into it and closed (with Esc given "escape").
void Choose(const char* name, std::vector<Modals::Answer> answers, Box* report, bool escape = false) {
  BoxSeen seen;
  // Queued last, because the box comes after the windows that the command itself opens. The answer
  // writes into "seen", which therefore has to outlive "modals".
  if (report != nullptr) answers.push_back(CloseBox(&seen, escape));
  {
    Modals modals(std::move(answers));
    // Qualified, because the Choose defined here hides the one in gui.
    gui::Choose(name);
    ExpectAllAnswered(modals);
  }
  if (report != nullptr) *report = Seen(seen);
}

std::vector<std::string> Captions(QWidget* menu) {
  std::vector<std::string> captions;
  for (QAction* action : menu->actions())
    captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return captions;
}

}  // namespace

// The 1 replaces a HOME that is already set; the new value stays for the rest of the process.
void UseHome(const std::string& path) { ::setenv("HOME", path.c_str(), 1); }

std::string Open(const std::string& path, Box* report) {
  DialogSeen dialog;
  Choose("mnuOpen", {ChooseFile(path, &dialog)}, report);
  return Start(dialog);
}

std::string CancelOpen(const std::string& wander) {
  DialogSeen dialog;
  Choose("mnuOpen",
         {[&](QWidget* modal) {
           // Read as it starts; Cancel is pressed once the user has gone to "wander".
           CancelDialog(&dialog)(modal);
           auto* open = qobject_cast<QFileDialog*>(modal);
           // Skipped for an empty "wander", so the dialog is then cancelled in the folder where it
           // started.
           if (open != nullptr && !wander.empty()) open->setDirectory(QString::fromStdString(wander));
         }},
         nullptr);
  return Start(dialog);
}

Box Go(bool escape) {
  Box box;
  Choose("mnuGo", {}, &box, escape);
  return box;
}

// With no answers queued, a window that appears counts as unexpected and fails the test.
void GoExpectingNothing() { Choose("mnuGo", {}, nullptr); }

bool Drop(const std::vector<std::string>& paths, Box* report) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  data.setUrls(urls);
  BoxSeen seen;
  // In place before the events are sent, since the drop may open its box while sendEvent is still
  // running.
  Modals modals(report != nullptr ? std::vector<Modals::Answer>{CloseBox(&seen)} : std::vector<Modals::Answer>{});
  QWidget* window = MainWindow();
  const QPointF at = window->rect().center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  // A refused drag gets no drop event, and "report" stays unfilled.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  Settle();
  ExpectAllAnswered(modals);
  if (report != nullptr) *report = Seen(seen);
  return true;
}

std::vector<std::string> MenuBar() { return Captions(Find<QMenuBar>("MainMenu1")); }

std::vector<std::string> MenuUnder(int item) {
  // "item" must be a valid index into the bar, from 0. An action without a menu, such as Go!,
  // gives null here and so an empty list.
  QMenu* menu = Find<QMenuBar>("MainMenu1")->actions().at(item)->menu();
  return menu != nullptr ? Captions(menu) : std::vector<std::string>{};
}

// The shared_ptr<void> still destroys a LockHolder, so resetting the last copy runs its
// destructor.
std::shared_ptr<void> HoldOpen(const std::string& path) { return std::make_shared<testing::LockHolder>(path); }

bool MakeSocket(const std::string& path) {
  testing::MakeSocket(path);
  return true;
}

void PostExit() {
  // The timer fires only in a running event loop, so this can be called before RunLoop.
  QTimer::singleShot(50, [] { gui::Choose("mnuExit"); });
}

void PostClose() {
  QTimer::singleShot(50, [] { MainWindow()->close(); });
}

int RunLoop(int ms, bool* hung) {
  *hung = false;
  // Local, so a loop that ends in time takes the guard with it and no late quit reaches the next
  // run.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [hung] {
    *hung = true;
    // quit() asks for exit code 0, as a normal close does, so only "hung" tells the two apart.
    QCoreApplication::quit();
  });
  guard.start(ms);
  return forms::Application->Run();
}

bool MainWindowShown() { return MainWindow() != nullptr; }

}  // namespace quenlow::gui::driver
