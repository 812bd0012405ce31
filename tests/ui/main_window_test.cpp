// The main window on Qt's widgets, in what only they have: the layout, the Qt open dialog, the
// painting of a run, the row tips, drags. Its behaviours on every system are tested once in
// common/main_window_test.cpp, through this system's driver (driver.cpp): menu commands chosen as
// the user chooses them, the real open dialog and message boxes answered, real project folders on
// disk.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QHelpEvent>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QFontMetrics>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/driver.h"
#include "common/window_test.h"
#include "gui.h"
#include "ui/forms/forms.h"
#include "ui/main.h"

namespace quenlow {
namespace {

using gui::DialogSeen;
using gui::kOnce;
using gui::kOriginal;
using gui::kTwice;
using gui::Modals;
using gui::ProjectText;
using gui::ReadBytes;
using gui::Shown;
using gui::driver::ExpectAllDone;
using gui::driver::Go;
using gui::driver::MainWindowTest;
using gui::driver::Open;

// Records what the window shows each time the bar moves, and which captions the current-file label
// was painted with: how the run looks to the user while it goes.
// What the window showed each time it was painted during a run, with the watched files' content at
// that moment. Each paint is held back a frame and more (35 ms), so that the run paints again at the
// next file's turn: every file's turn is then seen as the user would see it.
class RunWatch : public QObject {
 public:
  struct Step {
    int value;
    int selected;
    std::string fileLabel;
    std::vector<std::string> contents;  // of the watched files at that moment
  };

  explicit RunWatch(std::vector<std::string> files) : FFiles(std::move(files)) {
    FLabel = gui::Find<QLabel>("lblFileProcess");
    FLabel->installEventFilter(this);
  }
  ~RunWatch() override { FLabel->removeEventFilter(this); }

  std::vector<Step> steps;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == FLabel && event->type() == QEvent::Paint) {
      const Shown shown = gui::Read();
      Step step{shown.barValue, shown.selected, shown.fileLabel, {}};
      for (const std::string& file : FFiles) step.contents.push_back(ReadBytes(file));
      steps.push_back(std::move(step));
      QThread::msleep(35);
    }
    return false;
  }

 private:
  std::vector<std::string> FFiles;
  QLabel* FLabel;
};

// Chooses the menu item "name" and answers the modal windows it opens with "answers".
void Choose(const char* name, std::vector<Modals::Answer> answers) {
  Modals modals(std::move(answers));
  gui::Choose(name);
  gui::ExpectAllAnswered(modals);
}

// Where the window starts and how it is laid out on Qt's widgets; what it shows at the start is
// tested on both systems (common/main_window_test.cpp).
TEST_F(MainWindowTest, TheWindowStartsAtItsPlaceWithItsLayoutAndFonts) {
  EXPECT_FALSE(gui::Find<QProgressBar>("pbFiles")->isTextVisible());

  QWidget* window = gui::MainWindow();
  EXPECT_EQ(window->pos(), QPoint(200, 150));
  EXPECT_EQ(window->findChild<QWidget*>("client")->size(), QSize(521, 330));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window must not be resizable";
  EXPECT_EQ(window->findChild<QWidget*>("client")->geometry().top(),
            gui::Find<QMenuBar>("MainMenu1")->geometry().bottom() + 1);
  for (const char* name : {"N1", "N2"}) {
    SCOPED_TRACE(name);
    auto* separator = gui::Find<QAction>(name);
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->isSeparator());
    EXPECT_EQ(separator->text().toStdString(), "") << "a plain line, with no text beside it";
  }

  EXPECT_EQ(gui::Find<QListWidget>("lbFiles")->font().pixelSize(), 11);
  const QFont number = gui::Find<QLabel>("StaticText1")->font();
  EXPECT_EQ(number.pixelSize(), 19);
  EXPECT_TRUE(number.bold() && number.italic());
}

TEST_F(MainWindowTest, OpenDialogStartsAtHomeThenInTheLastProjectsFolder) {
  home.Write("Lower.hpj", ProjectText({"a.rtf"}));
  home.Write("UPPER.HPJ", ProjectText({"a.rtf"}));
  home.Write("notes.txt", "");
  home.Write("hpj", "");

  DialogSeen first;
  Choose("mnuOpen", {gui::ChooseFile(home / "UPPER.HPJ", &first, true)});
  EXPECT_EQ(first.title, "Select a WinHelp Project File (*.hpj)");
  EXPECT_EQ(first.filters, QStringList{"WinHelp Project Files (*.hpj)"});
  EXPECT_EQ(first.directory, QDir(QString::fromStdString(home.path())).absolutePath());
  EXPECT_EQ(first.nameBox, "*.hpj");
  EXPECT_FALSE(first.native);
  EXPECT_TRUE(first.mustExist);
  EXPECT_EQ(first.listed, (QStringList{"Lower.hpj", "UPPER.HPJ"})) << "project files in any letter case, nothing else";
  EXPECT_EQ(gui::Read().caption, "Quenlow - UPPER.HPJ");

  // A name that does not exist is refused by the dialog itself: Open cannot be pressed.
  DialogSeen second;
  Choose("mnuOpen", {gui::ChooseFile(home / "missing.hpj", &second)});
  EXPECT_EQ(second.directory, QDir(QString::fromStdString(home.path())).absolutePath());
  EXPECT_EQ(second.nameBox, "UPPER.HPJ");
  EXPECT_TRUE(second.refused);
  EXPECT_EQ(gui::Read().caption, "Quenlow - UPPER.HPJ");
}

// The chosen path is a native one: its folder ends at its last '/', and a colon or a backslash is an
// ordinary character of a folder's or a file's name.
TEST_F(MainWindowTest, TheProjectsFolderEndsAtItsLastSlash) {
  const std::string project = home.Write("odd:dir\\x/help:v2.hpj", ProjectText({"one.rtf"}));
  home.Write("odd:dir\\x/one.rtf", kOriginal);
  Open(project);
  const Shown shown = gui::Read();
  EXPECT_EQ(shown.project, "Project: " + project);
  EXPECT_EQ(shown.caption, "Quenlow - help:v2.hpj");
  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "odd:dir\\x/one.rtf"), kOnce);

  DialogSeen again;
  Choose("mnuOpen", {gui::CancelDialog(&again)});
  EXPECT_EQ(again.directory.toStdString() + "/", home / "odd:dir\\x/") << "starts in the project's folder";
  EXPECT_EQ(again.nameBox, "help:v2.hpj");
}

TEST_F(MainWindowTest, GoRepairsEveryRowOnceInListOrder) {
  const std::vector<std::string> names = {"one.rtf", "caf\xE9.rtf", "Three.RTF"};
  const std::vector<std::string> shownNames = {"one.rtf", "caf\xC3\xA9.rtf", "Three.RTF"};
  const std::string project = home.Write("p/p.hpj", ProjectText(names));
  std::vector<std::string> files;
  for (const std::string& name : names) files.push_back(home.Write("p/" + name, kOriginal));
  Open(project);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    if (run == 2) {
      // A row selected by hand does not change where the run starts.
      auto* list = gui::Find<QListWidget>("lbFiles");
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
      ASSERT_EQ(gui::Read().selected, 2);
    }
    QTest::qWait(50);  // so that the run's first paint is not held back by the last one
    RunWatch watch(files);
    QElapsedTimer clock;
    clock.start();
    // The second run's box is closed with Esc: OK is its cancel button as well.
    ExpectAllDone(Go(run == 2));

    const std::string& done = run == 1 ? kOnce : kTwice;
    const std::string& before = run == 1 ? kOriginal : kOnce;
    // Each file's turn was painted before its repair, in list order: its row selected, its name in
    // the label, the bar at the files done so far in this run (every run begins with an empty bar),
    // the files before it repaired and the others not yet.
    std::vector<int> turns;
    for (const RunWatch::Step& step : watch.steps) {
      const auto named = std::find(shownNames.begin(), shownNames.end(), step.fileLabel);
      if (named == shownNames.end()) continue;
      const int i = static_cast<int>(named - shownNames.begin());
      if (step.contents[static_cast<std::size_t>(i)] != before) continue;  // painted after its repair
      SCOPED_TRACE("row " + std::to_string(i));
      turns.push_back(i);
      EXPECT_EQ(step.value, i);
      EXPECT_EQ(step.selected, i);
      for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(step.contents[static_cast<std::size_t>(f)], f < i ? done : before) << "file " << f;
      }
    }
    EXPECT_EQ(turns, (std::vector<int>{0, 1, 2}));
    // Painted no more often than about 30 times a second.
    EXPECT_LE(watch.steps.size(), static_cast<std::size_t>(1 + clock.elapsed() / 33));

    gui::ExpectRunEnded(gui::Read(), 2, "Three.RTF", 3, 3);
  }
  // The backups hold the files as they were before the first run.
  EXPECT_EQ(ReadBytes(home / "p/one.rtk"), kOriginal);
  EXPECT_EQ(ReadBytes(home / "p/caf\xE9.rtk"), kOriginal);
  EXPECT_EQ(ReadBytes(home / "p/Three.rtk"), kOriginal);
}

// A row whose name is cut at the list's edge shows the whole name where the mouse rests on it; a row
// that shows whole gets no tip.
TEST_F(MainWindowTest, ACutRowShowsItsWholeNameOnHover) {
  std::string longName;
  while (longName.size() < 196) longName += "a_long_name_";
  longName.resize(196);
  longName += ".rtf";
  Open(home.Write("p/p.hpj", ProjectText({"short.rtf", longName})));
  auto* list = gui::Find<QListWidget>("lbFiles");
  ASSERT_EQ(list->count(), 2);
  auto hover = [list](int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
  };
  hover(0);
  EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
  hover(1);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().remove(QLatin1Char('\n')).toStdString(), longName) << "the whole name, in lines";
  // Wider than the screen on one line, the name is shown in lines that each fit on the screen.
  const int screenWidth = list->screen()->availableGeometry().width();
  for (const QString& line : QToolTip::text().split(QLatin1Char('\n'))) {
    EXPECT_LT(QFontMetrics(QToolTip::font()).horizontalAdvance(line), screenWidth) << line.toStdString();
  }
  QToolTip::hideText();
}

// A drag that carries no files (a text, say) is not taken, and changes nothing.
TEST_F(MainWindowTest, ADragWithoutFilesIsNotTaken) {
  Open(home.Write("a/a.hpj", ProjectText({"x.rtf"})));
  const Shown before = gui::Read();
  QMimeData data;
  data.setText(QStringLiteral("some text"));
  QWidget* window = gui::MainWindow();
  QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  EXPECT_FALSE(enter.isAccepted());
  gui::Settle();
  EXPECT_EQ(gui::Read().caption, before.caption);
  EXPECT_EQ(gui::Read().rows, before.rows);
}

}  // namespace
}  // namespace quenlow
