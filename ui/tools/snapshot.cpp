// Draws the windows into PNG pictures for the documentation: the main window once as it is after
// start-up and once with a project open, then the about box and the explanation window. It works the
// windows as a user would, through File > Open and the open dialog, and through the Help menu.
//
// The pictures come out the same, byte for byte, on every run on one machine: the project is opened
// from a copy in a fixed folder, /tmp/quenlow-pictures/ followed by the project folder's name, which
// the main window's picture shows, and the memo's text cursor does not blink. The copy is removed
// at the end; runs one after another wait for each other.
//
// Nothing waits for an answer that never comes: File > Open is answered through the open dialog's
// seam, any other modal window that shows (a message box: a project that cannot be read) ends the
// run with a message, and so does a run that has not drawn every window within a minute.
//
// Usage: quenlow_snapshot [--dark | --screen] PROJECT-FOLDER OUTPUT-FOLDER
// The project folder must hold exactly one .hpj file. Without --screen it runs on the offscreen
// platform, which needs no display, unless QT_QPA_PLATFORM names another. --dark draws the windows
// in Qt's Fusion style with a dark palette, as on a desktop with a dark theme. --screen, on a real
// display with a window manager (Xvfb and openbox, say), takes each window from the screen as the
// desktop shows it, title bar and frame too, in the desktop's own style and colours, and besides the
// four windows the File menu, the open dialog, "All done!" (a Go! on the copy of the project) and a
// failure report.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QThread>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "ui/forms/forms.h"
#include "ui/forms/qt/private.h"
#include "ui/main.h"

namespace {

namespace fs = std::filesystem;

// The fixed folder of the copy, held for this run by a lock beside it, and removed with the lock.
class Scratch {
 public:
  Scratch() {
    FLock = ::open("/tmp/quenlow-pictures.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FLock < 0 || ::flock(FLock, LOCK_EX) != 0) return;
    std::error_code error;
    fs::remove_all(kRoot, error);  // left by a run that was killed
    FReady = !error && fs::create_directory(kRoot, error);
  }
  ~Scratch() {
    std::error_code error;
    if (FReady) fs::remove_all(kRoot, error);
    if (FLock >= 0) ::close(FLock);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  static constexpr const char* kRoot = "/tmp/quenlow-pictures";
  bool Ready() const { return FReady; }

 private:
  int FLock = -1;
  bool FReady = false;
};

QWidget* TopLevel(const QString& name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name) return widget;
  }
  return nullptr;
}

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

bool gScreen = false;  // --screen: from the screen, as the window manager shows the windows

bool Save(QWidget* window, const fs::path& file) {
  Settle();
  QPixmap picture;
  if (gScreen) {
    // The window manager frames a window after it shows: a moment for that, then the frame's area.
    for (int i = 0; i < 10; ++i) {
      QThread::msleep(50);
      Settle();
    }
    const QRect frame = window->frameGeometry();
    picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  } else {
    picture = window->grab();
  }
  if (picture.save(QString::fromStdString(file.string()), "PNG")) {
    std::printf("%s\n", file.string().c_str());
    return true;
  }
  std::fprintf(stderr, "quenlow_snapshot: cannot write %s\n", file.string().c_str());
  return false;
}

// Ends the run at once with "message": nothing is left that could answer the windows.
[[noreturn]] void GiveUp(const QString& message) {
  std::fprintf(stderr, "quenlow_snapshot: %s\n", message.toLocal8Bit().constData());
  std::fflush(stderr);
  std::_Exit(1);
}

// Watches the run: a modal window other than the program's own forms (whose pictures are taken) is
// a failure, and so is a run that takes longer than "limit".
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit) {
    QObject::connect(&FPoll, &QTimer::timeout, [] {
      if (gScreen) return;  // its pictures are of such windows too
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        GiveUp(QStringLiteral("a message box showed: ") + box->text());
      }
      if (qobject_cast<QDialog*>(modal) != nullptr) {
        GiveUp(QStringLiteral("a dialog showed: ") + modal->windowTitle());
      }
    });
    FPoll.start(20);
    FLimit.setSingleShot(true);
    QObject::connect(&FLimit, &QTimer::timeout, [limit] {
      GiveUp(QStringLiteral("the windows were not all drawn within %1 seconds").arg(limit.count() / 1000));
    });
    FLimit.start(limit);
  }

 private:
  QTimer FPoll;
  QTimer FLimit;
};

// Runs "open" and draws the modal window it shows (a help window, a dialog, a message box), then
// closes it: with its OK button where it has one of its own, as a user closes the help windows.
bool SaveModal(const std::function<void()>& open, const fs::path& file) {
  bool saved = false;
  bool shown = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || shown) return;
    shown = true;
    saved = Save(modal, file);
    if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOK"))) {
      ok->click();
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
  });
  answer.start(10);
  open();
  answer.stop();
  if (!shown) std::fprintf(stderr, "quenlow_snapshot: no window showed for %s\n", file.string().c_str());
  return saved;
}

// The first menu of the menu bar, open as a click on it opens it.
bool SaveMenu(QWidget* window, const fs::path& file) {
  auto* bar = window->findChild<QMenuBar*>();
  if (bar == nullptr || bar->actions().isEmpty() || bar->actions().first()->menu() == nullptr) return false;
  QMenu* menu = bar->actions().first()->menu();
  bar->setActiveAction(bar->actions().first());
  Settle();
  QThread::msleep(200);
  Settle();
  // The window with its open menu below the bar: the area of both.
  const QRect area = window->frameGeometry().united(menu->geometry());
  const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  menu->close();
  Settle();
  if (!picture.save(QString::fromStdString(file.string()), "PNG")) return false;
  std::printf("%s\n", file.string().c_str());
  return true;
}

}  // namespace

// A dark palette for the Fusion style, in the greys of a dark desktop theme.
QPalette DarkPalette() {
  QPalette dark;
  const QColor window(53, 53, 53), base(36, 36, 36), text(238, 238, 236);
  for (const auto role : {QPalette::Window, QPalette::Button}) dark.setColor(role, window);
  for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText}) {
    dark.setColor(role, text);
  }
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::Light, QColor(80, 80, 80));
  dark.setColor(QPalette::Dark, QColor(25, 25, 25));
  dark.setColor(QPalette::Highlight, QColor(53, 132, 228));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  return dark;
}

int main(int argc, char** argv) {
  const bool dark = argc == 4 && std::string_view(argv[1]) == "--dark";
  gScreen = argc == 4 && std::string_view(argv[1]) == "--screen";
  if (argc != 3 && !dark && !gScreen) {
    std::fprintf(stderr, "Usage: quenlow_snapshot [--dark | --screen] PROJECT-FOLDER OUTPUT-FOLDER\n");
    return 2;
  }
  const fs::path source = argv[argc - 2];
  const fs::path output = argv[argc - 1];

  if (!gScreen && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quenlow::forms::TApplication application(argc, argv);
  application.SetTitle("Quenlow");
  if (dark) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkPalette());
  }
  QApplication::setCursorFlashTime(0);  // a text cursor that is always shown
  application.CreateForm(quenlow::frmFix);

  const Scratch scratch;
  if (!scratch.Ready()) {
    std::fprintf(stderr, "quenlow_snapshot: cannot make the folder %s\n", Scratch::kRoot);
    return 1;
  }
  const fs::path copy = fs::path(Scratch::kRoot) / (source / "").parent_path().filename();
  std::error_code copied;
  fs::copy(source, copy, fs::copy_options::recursive, copied);
  if (copied) {
    std::fprintf(stderr, "quenlow_snapshot: cannot copy %s: %s\n", source.string().c_str(), copied.message().c_str());
    return 1;
  }
  fs::path project;
  for (const auto& entry : fs::directory_iterator(copy)) {
    if (entry.path().extension() == ".hpj") project = entry.path();
  }
  if (project.empty()) {
    std::fprintf(stderr, "quenlow_snapshot: no .hpj file in %s\n", source.string().c_str());
    return 2;
  }

  const Watchdog watchdog(std::chrono::seconds(60));
  quenlow::frmFix->Show();
  QWidget* window = TopLevel(QStringLiteral("frmFix"));
  fs::create_directories(output);
  if (!Save(window, output / "main-window.png")) return 1;

  // File > Open, with the project chosen.
  quenlow::forms::qt::OpenDialogSeam = [&project](const quenlow::forms::TOpenDialog&, std::string& chosen) {
    chosen = project.string();
    return true;
  };
  window->findChild<QAction*>(QStringLiteral("mnuOpen"))->trigger();
  quenlow::forms::qt::OpenDialogSeam = nullptr;
  if (!Save(window, output / "main-window-project.png")) return 1;
  // Chooses the menu item "item" of the window.
  const auto choose = [window](const char* item) {
    return [window, item] { window->findChild<QAction*>(QString::fromUtf8(item))->trigger(); };
  };
  if (!SaveModal(choose("mnuAbout"), output / "about-box.png")) return 1;
  if (!SaveModal(choose("mnuTheProblem"), output / "the-problem.png")) return 1;
  if (gScreen) {
    if (!SaveMenu(window, output / "file-menu.png")) return 1;
    if (!SaveModal(choose("mnuOpen"), output / "open-dialog.png")) return 1;
    if (!SaveModal(choose("mnuGo"), output / "all-done.png")) return 1;
    if (!SaveModal([] { quenlow::forms::Application->ShowException(std::string_view("The file cannot be read.")); },
                   output / "failure.png")) {
      return 1;
    }
  }
  return 0;
}
