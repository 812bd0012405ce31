#include "gui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <utility>

#include "common/window_test.h"

namespace quenlow::gui {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace

void WaitShown(TfrmFix&) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(MainWindow()));
  Settle();
}

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QStringLiteral("frmFix") && widget->isVisible()) return widget;
  }
  return nullptr;
}

Shown Read() {
  Shown shown;
  shown.project = Utf8(Find<QLabel>("lblHPJ")->text());
  shown.caption = Utf8(MainWindow()->windowTitle());
  auto* list = Find<QListWidget>("lbFiles");
  for (int i = 0; i < list->count(); ++i) shown.rows.push_back(Utf8(list->item(i)->text()));
  const QList<QListWidgetItem*> selected = list->selectedItems();
  shown.selected = selected.size() == 1 ? list->row(selected.first()) : (selected.isEmpty() ? -1 : -2);
  shown.goEnabled = Find<QAction>("mnuGo")->isEnabled();
  shown.fileLabel = Utf8(Find<QLabel>("lblFileProcess")->text());
  auto* bar = Find<QProgressBar>("pbFiles");
  shown.barMin = bar->minimum();
  shown.barMax = bar->maximum();
  shown.barValue = bar->value();
  return shown;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void Choose(const char* name) {
  auto* action = Find<QAction>(name);
  auto* bar = Find<QMenuBar>("MainMenu1");
  if (bar->actions().contains(action)) {
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
  } else {
    action->trigger();
  }
  Settle();
}

Modals::Modals(std::vector<Answer> answers) : AnswerQueue(std::move(answers)) {
  QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
  FTimer.start(5);
}

Modals::~Modals() { FTimer.stop(); }

void Modals::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr || !modal->isVisible()) return;
  if (modal == FCurrent.data()) return;  // answered already; its answer is under way
  FCurrent = modal;
  if (AnswerNext(modal)) return;
  if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
}

namespace {

void ReadDialog(QFileDialog* dialog, DialogSeen* seen, bool listFolder) {
  if (seen == nullptr) return;
  seen->title = dialog->windowTitle();
  seen->filters = dialog->nameFilters();
  seen->directory = dialog->directory().absolutePath();
  seen->nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
  seen->native = dialog->testOption(QFileDialog::DontUseNativeDialog) == false;
  seen->mustExist = dialog->fileMode() == QFileDialog::ExistingFile;
  if (!listFolder) return;
  // The folder is read in the background: wait for its rows.
  auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    const QModelIndex root = view->rootIndex();
    if (view->model()->rowCount(root) > 0 && clock.elapsed() > 300) {
      seen->listed.clear();
      for (int r = 0; r < view->model()->rowCount(root); ++r) {
        seen->listed.append(view->model()->index(r, 0, root).data().toString());
      }
      break;
    }
  }
  seen->listed.sort();
}

// Clicks "button" once the answer has returned: what the click opens (the dialog's own warning, say)
// is then answered by the next poll.
void Press(QAbstractButton* button) {
  QTimer::singleShot(0, button, [button] { button->click(); });
}

// "modal" as the window of kind T that was expected; else null, after a failure that names what came
// instead, which is closed.
template <class T>
T* Expect(QWidget* modal, const char* what) {
  auto* window = qobject_cast<T*>(modal);
  if (window == nullptr) {
    ADD_FAILURE() << "expected " << what << ", got " << modal->metaObject()->className();
    static_cast<QDialog*>(modal)->reject();
  }
  return window;
}

QAbstractButton* DialogButton(QFileDialog* dialog, QDialogButtonBox::StandardButton which) {
  return dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(which);
}

}  // namespace

Modals::Answer ChooseFile(const std::string& path, DialogSeen* seen, bool listFolder) {
  return [path, seen, listFolder](QWidget* modal) {
    auto* dialog = Expect<QFileDialog>(modal, "the open dialog");
    if (dialog == nullptr) return;
    ReadDialog(dialog, seen, listFolder);
    // Typed as the user types: into the name box, which makes the dialog drop the selection of its
    // list (the file it was opened with) in favour of the typed name.
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    dialog->activateWindow();
    if (QTest::qWaitForWindowActive(dialog, 2000)) nameBox->setFocus(Qt::OtherFocusReason);
    if (!nameBox->hasFocus()) {
      // Without the focus (the window system did not activate the dialog) the dialog keeps its
      // selection; drop it as typing into the focused box would.
      dialog->findChild<QListView*>(QStringLiteral("listView"))->clearSelection();
    }
    nameBox->setText(QString::fromStdString(path));
    QAbstractButton* open = DialogButton(dialog, QDialogButtonBox::Open);
    if (open->isEnabled()) {
      Press(open);
    } else {
      if (seen != nullptr) seen->refused = true;
      Press(DialogButton(dialog, QDialogButtonBox::Cancel));
    }
  };
}

Modals::Answer CancelDialog(DialogSeen* seen) {
  return [seen](QWidget* modal) {
    auto* dialog = Expect<QFileDialog>(modal, "the open dialog");
    if (dialog == nullptr) return;
    ReadDialog(dialog, seen, false);
    Press(DialogButton(dialog, QDialogButtonBox::Cancel));
  };
}

Modals::Answer CloseBox(BoxSeen* seen, bool escape) {
  return [seen, escape](QWidget* modal) {
    auto* box = Expect<QMessageBox>(modal, "a message box");
    if (box == nullptr) return;
    const QList<QAbstractButton*> buttons = box->buttons();
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->buttons = static_cast<int>(buttons.size());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    seen->okText = ok != nullptr ? ok->text() : QString();
    seen->okIsDefault = ok != nullptr && box->defaultButton() == ok;
    seen->okIsEscape = ok != nullptr && box->escapeButton() == ok;
    if (escape) {
      QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Escape); });
    } else if (ok != nullptr) {
      Press(ok);
    } else {
      box->reject();
    }
  };
}

}  // namespace quenlow::gui
