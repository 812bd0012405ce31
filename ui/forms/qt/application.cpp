// The application object of the Qt implementation, with its message loop and its report of
// failures; the open-file dialog, the message box and the hand-over of web addresses.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

#include <utility>

#include "ui/forms/qt/private.h"
#include "ui/forms/report.h"

namespace quenlow::forms {

using namespace qt;

TApplication* Application = nullptr;

struct TApplication::Handle {
  QApplication app;
  Handle(int& argc, char** argv) : app(argc, argv) {}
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
  dialog.setDirectory(slash != std::string::npos ? FromPath(path.substr(0, slash + 1)) : QDir::homePath());
  dialog.selectFile(FromPath(slash != std::string::npos ? path.substr(slash + 1) : path));

  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  FileName = ToPath(chosen.first());
  return true;
}

TApplication::TApplication(int& argc, char** argv) : FHandle(std::make_unique<Handle>(argc, argv)) {
  QApplication::setQuitOnLastWindowClosed(false);  // the main form's closing ends the loop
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
  box.exec();
}

}  // namespace quenlow::forms
