// The windows as any desktop shows them: every caption fits its box in the faces in use (also where
// no face of the widths the layouts were made for is installed), and every window shows inside the
// screen's available area. The suite runs three times: as the other GUI tests, with DejaVu Sans as
// the only face (QUENLOW_EXPECT_FACE names it), and at QT_SCALE_FACTOR=2 on a 1280 x 1024 screen.
#include <QApplication>
#include <QFontInfo>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/window_test.h"
#include "gui.h"
#include "ui/About.h"
#include "ui/forms/forms.h"
#include "ui/main.h"
#include "ui/problem.h"

namespace quenlow {
namespace {

std::string Name(const QWidget* widget) { return widget->objectName().toStdString(); }

// Each caption of "window" fits its box: a wrapped one in its lines, any other on its line, and
// every one inside its parent (inside the frame of a panel or a group box).
void ExpectCaptionsFit(QWidget* window) {
  QWidget* client = window->findChild<QWidget*>(QStringLiteral("client"));
  ASSERT_NE(client, nullptr);
  const char* face = std::getenv("QUENLOW_EXPECT_FACE");
  for (QLabel* label : client->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    SCOPED_TRACE(Name(label));
    if (face != nullptr) {
      EXPECT_EQ(QFontInfo(label->font()).family().toStdString(), face) << "the face in use";
    }
    const QRect box = label->geometry();
    if (label->wordWrap()) {
      // The height the label needs for its lines at its width, as it lays them out to draw them.
      EXPECT_LE(label->heightForWidth(box.width()), box.height()) << "the last lines are cut off";
      // No word is longer than the line.
      for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(word), box.width()) << word.toStdString();
      }
    } else {
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), box.width()) << "the end of the line is cut off";
    }
    const QWidget* parent = label->parentWidget();
    EXPECT_LE(box.right() + 1, parent == client ? client->width() : parent->width() - 2)
        << "runs past its parent's edge";
  }
}

void ExpectOnScreen(QWidget* window) {
  const QRect area = window->screen()->availableGeometry();
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(area.contains(frame)) << "the window at " << frame.x() << ", " << frame.y() << ", " << frame.width()
                                    << " x " << frame.height() << " runs off the screen's area of " << area.width()
                                    << " x " << area.height();
}

class LayoutFitTest : public gui::MainFormTest {
 protected:
  // Shows the Help window of "item" and lets "check" look at it.
  static void Help(const char* item, const std::function<void(QWidget*)>& check) {
    gui::Modals modals({[&check](QWidget* modal) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
      check(modal);
      modal->findChild<QWidget*>(QStringLiteral("btnOK"))->setFocus();
      QTest::keyClick(modal->focusWidget(), Qt::Key_Space);
    }});
    gui::Choose(item);
    gui::ExpectAllAnswered(modals);
  }
};

TEST_F(LayoutFitTest, EveryCaptionFitsItsBox) {
  {
    SCOPED_TRACE("main window");
    ExpectCaptionsFit(gui::MainWindow());
  }
  for (const char* item : {"mnuAbout", "mnuTheProblem"}) {
    SCOPED_TRACE(item);
    Help(item, ExpectCaptionsFit);
  }
}

TEST_F(LayoutFitTest, EveryWindowShowsInsideTheScreen) {
  {
    SCOPED_TRACE("main window where it was laid out");
    ExpectOnScreen(gui::MainWindow());
  }
  const QRect area = gui::MainWindow()->screen()->availableGeometry();
  const struct {
    const char* what;
    QPoint at;
  } places[] = {{"towards the bottom right", area.bottomRight() - QPoint(100, 100)},
                {"past the top left", area.topLeft() - QPoint(50, 50)}};
  for (const auto& p : places) {
    SCOPED_TRACE(std::string("main window moved ") + p.what);
    form.reset();
    form = std::make_unique<TfrmFix>();
    frmFix = form.get();
    form->SetPosition(p.at.x(), p.at.y());
    form->Show();
    gui::WaitShown(*form);
    ExpectOnScreen(gui::MainWindow());
  }
  for (const char* item : {"mnuAbout", "mnuTheProblem"}) {
    SCOPED_TRACE(item);
    Help(item, ExpectOnScreen);
  }
}

// One proportional face throughout: the menu bar and its menus, the open dialog and the message
// boxes are set in the face of the window's own captions, whatever face the desktop's "sans-serif"
// resolves to (a monospace one where only the program's faces are installed).
TEST_F(LayoutFitTest, MenusDialogsAndBoxesAreInTheCaptionsFace) {
  auto* caption = gui::Find<QLabel>("lblHPJ");
  ASSERT_NE(caption, nullptr);
  const QString face = QFontInfo(caption->font()).family();
  auto* menuBar = gui::MainWindow()->findChild<QMenuBar*>();
  ASSERT_NE(menuBar, nullptr);
  QMenu menu;
  QMessageBox box;
  QFileDialog dialog;
  const struct {
    const char* what;
    const QWidget* widget;
  } widgets[] = {{"the menu bar", menuBar}, {"a menu", &menu}, {"a message box", &box}, {"the open dialog", &dialog}};
  for (const auto& w : widgets) {
    EXPECT_EQ(QFontInfo(w.widget->font()).family(), face) << w.what;
  }
  for (QMenu* shown : menuBar->findChildren<QMenu*>()) {
    EXPECT_EQ(QFontInfo(shown->font()).family(), face) << shown->objectName().toStdString();
  }

  // A platform theme that sets the application's font after start-up (qt6ct does): its size is
  // kept, the face is put back.
  const QFont before = QApplication::font();
  QFont themed(QStringLiteral("Monospace"));
  themed.setStyleHint(QFont::TypeWriter);
  themed.setPointSize(before.pointSize() + 3);
  QApplication::setFont(themed);
  gui::Settle();
  EXPECT_EQ(QFontInfo(menuBar->font()).family(), face) << "the menu bar after the theme's font";
  EXPECT_EQ(QApplication::font().pointSize(), before.pointSize() + 3);
  QApplication::setFont(before);
}

// The message boxes, the smallest of them too, are wide enough for their title beside the title
// bar's buttons.
TEST_F(LayoutFitTest, MessageBoxesAreWideEnoughForTheirTitle) {
  const struct {
    const char* what;
    std::function<void()> show;
  } boxes[] = {{"All done!", [] { forms::ShowMessage("All done!"); }},
               {"a failure", [] { forms::Application->ShowException(std::string_view("No.")); }}};
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.what);
    int width = 0;
    QString title;
    gui::Modals modals({[&](QWidget* modal) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
      width = modal->width();
      title = modal->windowTitle();
      modal->close();
    }});
    b.show();
    gui::ExpectAllAnswered(modals);
    EXPECT_EQ(title, "Quenlow");
    QFont bold = QApplication::font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The window menu and three buttons take at least six lines' height of the bar.
    EXPECT_GE(width, metrics.horizontalAdvance(title) + 6 * metrics.height());
  }
}

}  // namespace
}  // namespace quenlow
