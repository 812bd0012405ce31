// The Help menu's two windows on their real widgets: chosen from the main window's menu, answered
// as the user answers them, with a URL handler standing in for the web browser.
#include <QApplication>
#include <QDesktopServices>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/window_test.h"
#include "gui.h"
#include "support/temp_dir.h"
#include "ui/About.h"
#include "ui/forms/forms.h"
#include "ui/main.h"
#include "ui/pictures.h"
#include "ui/problem.h"

namespace quenlow {
namespace {

using gui::Modals;

const QString kHint = QStringLiteral("Click to launch browser to Orvantis' Website");

// Takes the web addresses that would go to the browser, while it lives.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() {
    for (const char* scheme : {"https", "http"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"https", "http"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened.append(url.toString()); }
};

// Sets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (FOld) {
      ::setenv(FName, FOld->c_str(), 1);
    } else {
      ::unsetenv(FName);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

template <class T>
T* Child(QWidget* window, const char* name) {
  T* child = window->findChild<T*>(QString::fromUtf8(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QPushButton* OK(QWidget* window) { return Child<QPushButton>(window, "btnOK"); }

// The ways of closing an information window.
void ClickOK(QWidget* window) { QTest::mouseClick(OK(window), Qt::LeftButton); }
void CloseButton(QWidget* window) {
  // What the title bar's close button does: the window system asks the window to close.
  ASSERT_NE(window->windowHandle(), nullptr);
  window->windowHandle()->close();
}

std::vector<QWidget*> VisibleWindows() {
  std::vector<QWidget*> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) windows.push_back(widget);
  }
  return windows;
}

// A unit variable and what it refers to, read the same way for both windows.
const forms::TForm* UnitVariable(const char* window) {
  if (std::string(window) == "AboutBox") return AboutBox;
  return Problem;
}

// The relative luminance of a colour and the contrast of two, as readability is reckoned.
double Luminance(const QColor& colour) {
  const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The link's text: green, and readable on the window colour (4.5:1 at least).
void ExpectReadableGreen(const QLabel* link) {
  const QColor text = link->palette().color(QPalette::WindowText);
  const QColor ground = QApplication::palette().color(QPalette::Window);
  EXPECT_GE(Contrast(text, ground), 4.5) << text.name().toStdString() << " on " << ground.name().toStdString();
  EXPECT_EQ(text.hsvHue(), 120) << text.name().toStdString();
  EXPECT_GT(text.green(), std::max(text.red(), text.blue())) << text.name().toStdString();
}

std::string ProblemText() { return testing::ReadBytes(QUENLOW_PROBLEM_TEXT); }

class HelpWindowsTest : public gui::MainFormTest {
 protected:

  // Chooses the Help menu item "item"; "answer" gets the window it opens and must close it.
  static void Choose(const char* item, const std::function<void(QWidget*)>& answer) {
    Modals modals({[&answer](QWidget* modal) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
      answer(modal);
    }});
    gui::Choose(item);
    gui::ExpectAllAnswered(modals);
  }
};

struct HelpWindow {
  const char* item;    // the Help menu item
  const char* window;  // the window's name
};
const HelpWindow kAbout{"mnuAbout", "AboutBox"};
const HelpWindow kProblem{"mnuTheProblem", "Problem"};

// Each choice builds the window afresh and frees it once it has been closed, by OK or by the close
// button alike; nothing of one showing carries over to the next.
TEST_F(HelpWindowsTest, EachChoiceShowsAFreshWindowAndFreesIt) {
  const struct {
    const char* what;
    HelpWindow help;
    void (*close)(QWidget*);
  } cases[] = {
      {"About, OK", kAbout, ClickOK},
      {"About, close button", kAbout, CloseButton},
      {"The Problem, OK", kProblem, ClickOK},
      {"The Problem, close button", kProblem, CloseButton},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int time = 1; time <= 2; ++time) {
      SCOPED_TRACE("choice " + std::to_string(time));
      QPointer<QWidget> shown;
      Choose(c.help.item, [&](QWidget* modal) {
        shown = modal;
        EXPECT_EQ(modal->objectName(), c.help.window);
        EXPECT_NE(UnitVariable(c.help.window), nullptr);
        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(modal->parentWidget(), gui::MainWindow()) << "owned by the main window";
        if (auto* memo = modal->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))) {
          // The text as the layout holds it, shown from its beginning, whatever was typed before.
          EXPECT_EQ(memo->toPlainText().toStdString(), ProblemText());
          EXPECT_EQ(memo->textCursor().position(), 0);
          EXPECT_EQ(memo->verticalScrollBar()->value(), 0);
          memo->moveCursor(QTextCursor::End);
          QTest::keyClicks(memo, QStringLiteral("typed"));
          ASSERT_TRUE(memo->toPlainText().endsWith(QStringLiteral("typed")));
          ASSERT_GT(memo->verticalScrollBar()->value(), 0);
        }
        c.close(modal);
      });
      EXPECT_TRUE(shown.isNull()) << "the window was freed once closed";
      EXPECT_EQ(UnitVariable(c.help.window), nullptr);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_EQ(QApplication::activeWindow(), gui::MainWindow()) << "the main window is active again";
    }
  }
}

// What each way of closing gives the layer's modal showing, and which keys leave the window open.
TEST_F(HelpWindowsTest, ModalResultsAndKeys) {
  const auto press = [](int key) {
    return [key](QWidget* window) {
      QTest::keyClick(window->focusWidget(), static_cast<Qt::Key>(key));
      QTest::qWait(20);
      EXPECT_TRUE(window->isVisible()) << "key " << key << " closed the window";
    };
  };
  const struct {
    const char* what;
    bool problem;
    std::vector<std::function<void(QWidget*)>> steps;  // done in order; the last one closes
    int result;
  } cases[] = {
      {"about: OK", false, {ClickOK}, forms::mrOk},
      {"about: close button", false, {CloseButton}, forms::mrCancel},
      {"about: Esc does nothing, then Enter on OK",
       false,
       {press(Qt::Key_Escape), [](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Return); }},
       forms::mrOk},
      {"about: Space on OK",
       false,
       {[](QWidget* w) { QTest::keyClick(w->focusWidget(), Qt::Key_Space); }},
       forms::mrOk},
      {"problem: Esc and Enter in the memo, then Tab to OK and Enter",
       true,
       {press(Qt::Key_Escape), press(Qt::Key_Return),
        [](QWidget* w) {
          auto* memo = Child<QPlainTextEdit>(w, "Memo1");
          EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("\n"))) << "Enter starts a new line";
          QTest::keyClick(memo, Qt::Key_Tab);
          EXPECT_EQ(w->focusWidget(), OK(w)) << "Tab moves on to OK";
          QTest::keyClick(w->focusWidget(), Qt::Key_Enter);
        }},
       forms::mrOk},
      {"problem: close button", true, {CloseButton}, forms::mrCancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<forms::TForm> window;
    if (c.problem) {
      window = std::make_unique<TProblem>(*frmFix);
    } else {
      window = std::make_unique<TAboutBox>(*frmFix);
    }
    Modals modals({[&c](QWidget* modal) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
      // The focus starts on the first control in tab order that takes it.
      EXPECT_EQ(modal->focusWidget(), modal->findChild<QWidget*>(c.problem ? "Memo1" : "btnOK"));
      for (const auto& step : c.steps) step(modal);
    }});
    EXPECT_EQ(window->ShowModal(), c.result);
    EXPECT_EQ(modals.Unexpected(), 0);
  }
}

// A window that its handler did not get to free goes with its owner, the main window.
TEST_F(HelpWindowsTest, AWindowLeftUnfreedGoesWithItsOwner) {
  new TAboutBox(*frmFix);
  new TProblem(*frmFix);
  const QPointer<QWidget> about = gui::MainWindow()->findChild<QWidget*>("AboutBox", Qt::FindDirectChildrenOnly);
  const QPointer<QWidget> problem = gui::MainWindow()->findChild<QWidget*>("Problem", Qt::FindDirectChildrenOnly);
  ASSERT_FALSE(about.isNull());
  ASSERT_FALSE(problem.isNull());
  if (const QWidget* window = about.data()) {
    EXPECT_FALSE(window->isVisible()) << "built hidden";
  }
  form.reset();
  EXPECT_TRUE(about.isNull());
  EXPECT_TRUE(problem.isNull());
}

struct ControlSeen {
  const char* name;
  QRect geometry;  // width -1: sized to its text (from the metrics of the face in use)
  QString text;
  bool bold = true;  // "MS Sans Serif" of 11 pixels unless the window's font
};

TEST_F(HelpWindowsTest, LayoutsFontsAndIcon) {
  const QString copyright = QStringLiteral("Copyright \u00A9 2026 Orvantis. All rights reserved.");
  const struct {
    HelpWindow help;
    QString title;
    QSize client;
    int fontHeight;  // of the window's font
    std::vector<ControlSeen> controls;
  } windows[] = {
      {kAbout,
       "About Quenlow",
       {280, 172},
       13,
       {{"Panel1", {8, 8, 263, 126}, {}},
        {"ProgramIcon", {19, 17, 43, 39}, {}},
        {"Product", {61, 22, -1, 13}, "Quenlow"},
        {"Version", {110, 42, -1, 13}, "Version: 1.00"},
        {"Copyright", {12, 80, -1, 13}, copyright},
        {"rxlblTamsell", {38, 96, -1, 13}, QUENLOW_SITE_CAPTION},
        {"btnOK", {103, 141, 75, 25}, "OK"}}},
      {kProblem,
       "The Problem with the Convertor...",
       {362, 393},
       13,
       {{"Panel1", {8, 8, 345, 340}, {}},
        {"Memo1", {0, 0, 345, 340}, QString::fromStdString(ProblemText()), false},
        {"btnOK", {138, 358, 75, 25}, "OK"}}},
  };
  const QImage icon = QPixmap(kProgramIcon).toImage();
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(gui::MainWindow()->windowIcon().pixmap(32, 32).toImage(), icon) << "the main window's icon";

  for (const auto& w : windows) {
    SCOPED_TRACE(w.help.window);
    Choose(w.help.item, [&](QWidget* modal) {
      EXPECT_EQ(modal->windowTitle(), w.title);
      EXPECT_EQ(Child<QWidget>(modal, "client")->size(), w.client);
      EXPECT_EQ(modal->minimumSize(), modal->maximumSize()) << "fixed in size";
      EXPECT_EQ(Child<QWidget>(modal, "client")->font().pixelSize(), w.fontHeight);
      EXPECT_EQ(modal->windowIcon().pixmap(32, 32).toImage(), icon);
      const Qt::WindowFlags flags = modal->windowFlags();
      EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint) && flags.testFlag(Qt::WindowMaximizeButtonHint) &&
                  flags.testFlag(Qt::WindowCloseButtonHint));

      // Always on top while the program is active, an ordinary window while another one is.
      QWindow* shown = modal->windowHandle();
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->flags().testFlag(Qt::WindowStaysOnTopHint));
      emit qApp->applicationStateChanged(Qt::ApplicationInactive);
      EXPECT_FALSE(shown->flags().testFlag(Qt::WindowStaysOnTopHint));
      emit qApp->applicationStateChanged(Qt::ApplicationActive);
      EXPECT_TRUE(shown->flags().testFlag(Qt::WindowStaysOnTopHint));

      QWidget* panel = Child<QWidget>(modal, "Panel1");
      for (const ControlSeen& seen : w.controls) {
        SCOPED_TRACE(seen.name);
        QWidget* control = Child<QWidget>(modal, seen.name);
        if (control == nullptr) continue;
        const QRect at = control->geometry();
        EXPECT_EQ(at.topLeft(), seen.geometry.topLeft());
        if (seen.geometry.width() >= 0) {
          EXPECT_EQ(at.size(), seen.geometry.size());
        }
        if (auto* label = qobject_cast<QLabel*>(control); label != nullptr && !seen.text.isEmpty()) {
          EXPECT_EQ(label->text(), seen.text);
          // Sized to its text, and the whole text fits inside the panel's frame.
          EXPECT_GE(at.width(), label->fontMetrics().horizontalAdvance(seen.text));
          EXPECT_LE(at.right(), panel->width() - 3);
          if (std::string(seen.name) == "rxlblTamsell") {
            ExpectReadableGreen(label);
          } else {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
          }
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
          EXPECT_EQ(memo->toPlainText(), seen.text);
          EXPECT_FALSE(memo->isReadOnly());
          EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
          EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
          EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
          EXPECT_EQ(button->text(), seen.text);
          EXPECT_FALSE(button->isDefault()) << "not the default button";
          EXPECT_EQ(button->palette().color(QPalette::ButtonText), QApplication::palette().color(QPalette::ButtonText));
        }
        if (!seen.text.isEmpty()) {
          EXPECT_EQ(control->font().pixelSize(), seen.bold ? 11 : w.fontHeight);
          EXPECT_EQ(control->font().bold(), seen.bold);
        }
      }
      if (auto* picture = modal->findChild<QLabel*>(QStringLiteral("ProgramIcon"))) {
        const QImage image = picture->pixmap().toImage();
        EXPECT_EQ(image.size(), QSize(41, 34));
        EXPECT_EQ(image.pixelColor(0, 0), QColor(192, 192, 192)) << "the silver ground";
        EXPECT_EQ(picture->alignment(), Qt::AlignLeft | Qt::AlignTop);
        EXPECT_FALSE(picture->hasScaledContents());
      }
      if (auto* link = modal->findChild<QLabel*>(QStringLiteral("rxlblTamsell"))) {
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        // The hint shows when the pointer rests on the label.
        const QPoint centre = link->rect().center();
        QHelpEvent rest(QEvent::ToolTip, centre, link->mapToGlobal(centre));
        QApplication::sendEvent(link, &rest);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), kHint);
        QToolTip::hideText();
      }
      ClickOK(modal);
    });
  }
}

// The texts take the desktop's colours: black on the light button face, light on a dark one.
TEST_F(HelpWindowsTest, TextsTakeThePalettesColours) {
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Window, QColor(53, 53, 53));
  dark.setColor(QPalette::Button, QColor(53, 53, 53));
  dark.setColor(QPalette::WindowText, QColor(238, 238, 236));
  dark.setColor(QPalette::ButtonText, QColor(238, 238, 236));
  dark.setColor(QPalette::Base, QColor(35, 35, 35));
  dark.setColor(QPalette::Text, QColor(238, 238, 236));
  for (const bool isDark : {false, true}) {
    SCOPED_TRACE(isDark ? "dark" : "light");
    QApplication::setPalette(isDark ? dark : light);
    for (const HelpWindow& help : {kAbout, kProblem}) {
      SCOPED_TRACE(help.window);
      Choose(help.item, [&](QWidget* modal) {
        const QPalette shown = QApplication::palette();
        for (auto* label : modal->findChildren<QLabel*>()) {
          if (label->text().isEmpty() || label->objectName() == QStringLiteral("rxlblTamsell")) continue;
          SCOPED_TRACE(label->objectName().toStdString());
          EXPECT_EQ(label->palette().color(QPalette::WindowText), shown.color(QPalette::WindowText));
        }
        EXPECT_EQ(OK(modal)->palette().color(QPalette::ButtonText), shown.color(QPalette::ButtonText));
        if (auto* panel = modal->findChild<QWidget*>(QStringLiteral("Panel1"))) {
          EXPECT_EQ(panel->palette().color(QPalette::Button), shown.color(QPalette::Button));
        }
        ClickOK(modal);
      });
    }
  }
  QApplication::setPalette(light);
}

// The link keeps its green on any window colour, light or dark, and stays readable there: the plain
// green where it is, a darker or lighter one where not.
TEST_F(HelpWindowsTest, TheLinkIsGreenAndReadableOnAnyWindowColour) {
  const QPalette original = QApplication::palette();
  const struct {
    const char* what;
    QColor window;
    bool plainGreen;  // the link's own green is readable there
  } grounds[] = {{"white", QColor(255, 255, 255), true},
                 {"the light grey of Fusion", QColor(239, 239, 239), false},
                 {"Adwaita dark", QColor(50, 50, 50), false},
                 {"a dark grey", QColor(66, 66, 69), false},
                 {"a middle grey", QColor(119, 119, 119), false},
                 {"black", QColor(0, 0, 0), false}};
  for (const auto& g : grounds) {
    SCOPED_TRACE(g.what);
    QPalette palette = original;
    palette.setColor(QPalette::Window, g.window);
    QApplication::setPalette(palette);
    Choose(kAbout.item, [&](QWidget* modal) {
      auto* link = Child<QLabel>(modal, "rxlblTamsell");
      if (link != nullptr) {
        ExpectReadableGreen(link);
        EXPECT_EQ(link->palette().color(QPalette::WindowText) == QColor(0, 128, 0), g.plainGreen);
      }
      ClickOK(modal);
    });
  }
  QApplication::setPalette(original);
}

// Both windows open in the middle of the screen, wherever the main window stands.
TEST_F(HelpWindowsTest, CentredOnTheScreenWhereverTheMainWindowIs) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint places[] = {{0, 0}, {200, 150}, {screen.width() - 300, screen.height() - 200}};
  for (const HelpWindow& help : {kAbout, kProblem}) {
    for (const QPoint& place : places) {
      SCOPED_TRACE(std::string(help.window) + " with the main window at " + std::to_string(place.x()) + ", " +
                   std::to_string(place.y()));
      frmFix->SetPosition(place.x(), place.y());
      gui::Settle();
      ASSERT_EQ(gui::MainWindow()->pos(), place);
      Choose(help.item, [&](QWidget* modal) {
        const QRect frame = modal->frameGeometry();
        EXPECT_EQ(frame.left(), screen.left() + std::max(0, (screen.width() - frame.width()) / 2));
        EXPECT_EQ(frame.top(), screen.top() + std::max(0, (screen.height() - frame.height()) / 2));
        ClickOK(modal);
      });
    }
  }
}

// The link opens its target address, not the address it shows, and the box stays open; with no
// program for web addresses, nothing shows at all.
TEST_F(HelpWindowsTest, TheLinkOpensItsTargetAndLeavesTheBoxOpen) {
  const testing::TempDir nowhere;  // a PATH without any program that could open the address
  for (const bool handled : {true, false}) {
    SCOPED_TRACE(handled ? "a browser stands by" : "no program for web addresses");
    std::optional<UrlCatcher> browser;
    if (handled) browser.emplace();
    const ScopedEnv path("PATH", nowhere.path());
    const ScopedEnv named("BROWSER", "");
    Choose(kAbout.item, [&](QWidget* modal) {
      const std::vector<QWidget*> before = VisibleWindows();
      auto* link = Child<QLabel>(modal, "rxlblTamsell");
      QTest::mouseClick(link, Qt::LeftButton);
      QTest::qWait(100);  // time for any message box to come up
      EXPECT_TRUE(modal->isVisible());
      EXPECT_EQ(QApplication::activeModalWidget(), modal) << "still modal";
      EXPECT_EQ(VisibleWindows(), before) << "no window of its own";
      if (handled) {
        EXPECT_EQ(browser->opened, QStringList{QUENLOW_LINK_URL});
        EXPECT_NE(QStringLiteral(QUENLOW_LINK_URL), link->text());
        // A press that ends outside the label is no click.
        QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
        QTest::mouseRelease(link, Qt::LeftButton, {}, link->rect().bottomRight() + QPoint(5, 5));
        EXPECT_EQ(browser->opened.size(), 1);
      }
      ClickOK(modal);
    });
  }
}

}  // namespace
}  // namespace quenlow

#include "help_windows_test.moc"
