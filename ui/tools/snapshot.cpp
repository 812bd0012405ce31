// Draws the windows into PNG pictures for the documentation: the main window once as it is after
// start-up and once with a project open, then the about box and the explanation window. It works the
// windows as a user would, through File > Open and the open dialog, and through the Help menu.
//
// The pictures come out the same, byte for byte, on every run on one machine: the project is opened
// from a copy in a fixed folder, /tmp/quenlow-pictures/ followed by the project folder's name, which
// the main window's picture shows, and the memo's text cursor does not blink. The copy is removed
// at the end; runs one after another wait for each other.
//
// Usage: quenlow_snapshot PROJECT-FOLDER OUTPUT-FOLDER   (run it on the offscreen platform)
// The project folder must hold exactly one .hpj file.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "ui/forms/forms.h"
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

bool Save(QWidget* window, const fs::path& file) {
  Settle();
  if (window->grab().save(QString::fromStdString(file.string()), "PNG")) {
    std::printf("%s\n", file.string().c_str());
    return true;
  }
  std::fprintf(stderr, "quenlow_snapshot: cannot write %s\n", file.string().c_str());
  return false;
}

// Chooses the Help menu item "item" of "window" and draws the window it opens as soon as it shows;
// then closes it with its OK button.
bool SaveHelpWindow(QWidget* window, const char* item, const fs::path& file) {
  bool saved = false;
  bool shown = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || shown) return;
    shown = true;
    saved = Save(modal, file);
    if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("btnOK"))) ok->click();
  });
  answer.start(10);
  window->findChild<QAction*>(QString::fromUtf8(item))->trigger();
  answer.stop();
  if (!shown) std::fprintf(stderr, "quenlow_snapshot: %s opened no window\n", item);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: quenlow_snapshot PROJECT-FOLDER OUTPUT-FOLDER\n");
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path output = argv[2];

  quenlow::forms::TApplication application(argc, argv);
  application.SetTitle("Quenlow");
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

  quenlow::frmFix->Show();
  QWidget* window = TopLevel(QStringLiteral("frmFix"));
  fs::create_directories(output);
  if (!Save(window, output / "main-window.png")) return 1;

  // Answers the open dialog as soon as it shows, choosing the project.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      dialog->selectFile(QString::fromStdString(project.string()));
      QMetaObject::invokeMethod(dialog, "accept");
    }
  });
  answer.start(10);
  window->findChild<QAction*>(QStringLiteral("mnuOpen"))->trigger();
  answer.stop();
  if (!Save(window, output / "main-window-project.png")) return 1;
  if (!SaveHelpWindow(window, "mnuAbout", output / "about-box.png")) return 1;
  if (!SaveHelpWindow(window, "mnuTheProblem", output / "the-problem.png")) return 1;
  return 0;
}
