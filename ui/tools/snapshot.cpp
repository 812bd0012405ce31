// Draws the windows into PNG pictures for the documentation: the main window once as it is after
// start-up and once with a project open, then the about box and the explanation window. It works the
// windows as a user would, through File > Open and the open dialog, on a scratch copy of the
// project, so that the project's own folder is never touched, and through the Help menu.
//
// Usage: quenlow_snapshot PROJECT-FOLDER OUTPUT-FOLDER   (run it on the offscreen platform)
// The project folder must hold exactly one .hpj file.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <filesystem>

#include "ui/forms/forms.h"
#include "ui/main.h"

namespace {

namespace fs = std::filesystem;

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
  application.CreateForm(quenlow::frmFix);

  // A scratch copy under a plain name, so that the picture shows a short, neutral path.
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/Help-XXXXXX"));
  const fs::path copy = fs::path(scratch.path().toStdString()) / source.filename();
  fs::copy(source, copy, fs::copy_options::recursive);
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
