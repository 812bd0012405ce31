// The application object of the Qt implementation, with its message loop and its report of
// failures; the open-file dialog, the message box and the hand-over of web addresses.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/forms/qt/private.h"
#include "ui/forms/report.h"

namespace quenlow::forms {

using namespace qt;

TApplication* Application = nullptr;

namespace {

constexpr char kNoDisplay[] =
    "quenlow: no display to open its window on: quenlow is a desktop program and needs a graphical "
    "session that it can reach (X11 or Wayland, named by DISPLAY or WAYLAND_DISPLAY).\n"
    "quenlow-cli repairs projects without one: quenlow-cli PROJECT.hpj (see quenlow-cli --help).\n";

[[noreturn]] void NoDisplay() {
  std::fputs(kNoDisplay, stderr);
  std::fflush(stderr);
  std::_Exit(2);
}

// Before Qt is asked for a window system: with none named by the environment, the program says so
// itself, rather than Qt's abort with its advice to reinstall.
void RequireDisplay() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("QT_QPA_PLATFORM")) {
    // Qt's platform list: the first one it can open is taken; a display is needed only by these two.
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (std::strncmp(platforms, "xcb", 3) == 0 && std::strchr(platforms, ';') == nullptr && !set("DISPLAY")) NoDisplay();
    if (std::strncmp(platforms, "wayland", 7) == 0 && std::strchr(platforms, ';') == nullptr &&
        !set("WAYLAND_DISPLAY")) {
      NoDisplay();
    }
    return;
  }
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) NoDisplay();
}

// A display that is named but cannot be reached (a server that has gone): Qt's fatal message while
// it starts ends the program with the same report.
QtMessageHandler gPreviousHandler = nullptr;
void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) NoDisplay();  // not Qt's advice to reinstall: its warnings said what failed
  if (gPreviousHandler != nullptr) {
    gPreviousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

QApplication* StartQt(int& argc, char** argv) {
  bool platformGiven = false;  // "-platform NAME" on the command line, which Qt reads
  for (int i = 1; i < argc; ++i) platformGiven = platformGiven || std::strcmp(argv[i], "-platform") == 0;
  if (!platformGiven) RequireDisplay();
  gPreviousHandler = qInstallMessageHandler(WhileStarting);
  auto* app = new QApplication(argc, argv);
  qInstallMessageHandler(gPreviousHandler);
  return app;
}

// The whole program in the face of its layouts: menus, dialogs and message boxes too, at the
// desktop's size, rather than whatever the desktop's sans-serif face resolves to.
void UseLayoutFace() {
  QFont font = QApplication::font();
  font.setFamilies({LayoutFace()});
  QApplication::setFont(font);
}

// A platform theme that sets the application's font once the program runs (qt6ct does, from its
// own settings) gets its size kept and the face put back.
class KeepLayoutFace : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == qApp && event->type() == QEvent::ApplicationFontChange &&
        QApplication::font().families() != QStringList{LayoutFace()}) {
      UseLayoutFace();
    }
    return false;
  }
};

// The program's icon as installed in the desktop's icon theme (at every size the theme asks for),
// and the name of its desktop entry, by which task bars tie its windows to it.
void NameTheProgram() {
#ifdef QUENLOW_DESKTOP_FILE_NAME
  QGuiApplication::setDesktopFileName(QStringLiteral(QUENLOW_DESKTOP_FILE_NAME));
#endif
#ifdef QUENLOW_ICON_NAME
  // The files themselves, where the icon theme's own index may be missing (a root with only what
  // the package brings has none), at each size installed.
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString file = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QStringLiteral(QUENLOW_ICON_NAME)));
    if (!file.isEmpty()) icon.addFile(file, QSize(size, size));
  }
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
#endif
}

// A message box at least as wide as its title needs on a title bar beside the window system's
// buttons: the smallest box (a short text, one button) would otherwise show only part of it.
void FitTitle(QMessageBox& box) {
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  const QFontMetrics metrics(titleFont);
  const int width = metrics.horizontalAdvance(box.windowTitle()) + TitleBarRoom(metrics.height());
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) {
    box.setMinimumWidth(width);
    return;
  }
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

struct TApplication::Handle {
  std::unique_ptr<QApplication> app;
  KeepLayoutFace keepFace;
  Handle(int& argc, char** argv) : app(StartQt(argc, argv)) { app->installEventFilter(&keepFace); }
};

std::function<bool(const TOpenDialog& dialog, std::string& chosen)> qt::OpenDialogSeam;

TOpenDialog::TOpenDialog(TForm& owner, const char* name) : FOwner(owner), FName(name) {}

bool TOpenDialog::Execute() {
  if (OpenDialogSeam) {
    std::string chosen;
    if (!OpenDialogSeam(*this, chosen)) return false;
    FileName = chosen;
    return true;
  }
  QFileDialog dialog(FOwner.GetHandle().widget, Display(Title));
  dialog.setObjectName(QString::fromUtf8(FName.c_str()));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((Options & ofFileMustExist) != 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);

  // "description|pattern|description|pattern": Qt wants "description (pattern pattern)"; names match
  // in any letter case, as the file system model compares them.
  QStringList filters;
  const QStringList parts = Display(Filter).split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString suffix = QLatin1Char('(') + patterns + QLatin1Char(')');
    filters.append(parts[i].trimmed().endsWith(suffix) ? parts[i].trimmed() : parts[i] + QLatin1Char(' ') + suffix);
  }
  if (!filters.isEmpty()) dialog.setNameFilters(filters);

  // A native path: its folder ends at its last '/'.
  const std::size_t slash = FileName.rfind('/');
  const std::string_view path = FileName;
  const QString initial = FromPath(InitialDir);
  const bool initialHere = !InitialDir.empty() && QDir::isAbsolutePath(initial) && QFileInfo(initial).isDir();
  dialog.setDirectory(slash != std::string::npos ? FromPath(path.substr(0, slash + 1))
                      : initialHere                ? initial
                                                   : QDir::homePath());
  dialog.selectFile(FromPath(slash != std::string::npos ? path.substr(slash + 1) : path));

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = ToPath(chosen.first());
  return true;
}

TApplication::TApplication(int& argc, char** argv) : FHandle(std::make_unique<Handle>(argc, argv)) {
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's closing ends the loop
  UseLayoutFace();
  NameTheProgram();
  Application = this;
}

TApplication::~TApplication() {
  FForms.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(std::string title) {
  FTitle = std::move(title);
  QCoreApplication::setApplicationName(Display(FTitle));
}

int TApplication::Run() {
  if (FMainForm == nullptr) return 0;
  FMainForm->Show();
  QApplication::exec();
  return 0;
}

void TApplication::FormClosed(TForm& form) {
  if (&form == FMainForm) QCoreApplication::quit();
}

void TApplication::ShowException(std::string_view message) noexcept {
  try {
    QMessageBox box(QMessageBox::Critical, Display(FTitle), Display(ReportText(message)), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    box.exec();
  } catch (...) {
    // Nothing is left to report with.
  }
}

bool OpenURL(std::string_view address) { return QDesktopServices::openUrl(QUrl(Display(address), QUrl::TolerantMode)); }

void ShowMessage(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, Display(Application != nullptr ? Application->Title() : std::string()),
                  Display(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  FitTitle(box);
  box.exec();
}

}  // namespace quenlow::forms
