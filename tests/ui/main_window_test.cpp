// The main window on its real widgets: menu commands chosen as the user chooses them, the real open
// dialog and message boxes answered, real project folders on disk.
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
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/window_test.h"
#include "gui.h"
#include "support/lock_holder.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "ui/forms/forms.h"
#include "ui/main.h"

namespace quenlow {
namespace {

using gui::BoxSeen;
using gui::DialogSeen;
using gui::kOnce;
using gui::kOriginal;
using gui::kTwice;
using gui::Modals;
using gui::ProjectText;
using gui::Shown;
using testing::Exists;
using testing::MakeSocket;
using testing::ReadBytes;
using testing::TempDir;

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

class MainWindowTest : public gui::MainFormTest {
 protected:
  void SetUp() override {
    ::setenv("HOME", home.path().c_str(), 1);
    MainFormTest::SetUp();
  }

  // Chooses the menu item "name" and answers the modal windows it opens with "answers".
  static void Choose(const char* name, std::vector<Modals::Answer> answers) {
    Modals modals(std::move(answers));
    gui::Choose(name);
    gui::ExpectAllAnswered(modals);
  }

  // Opens the project "path" through File > Open.
  static void Open(const std::string& path) { Choose("mnuOpen", {gui::ChooseFile(path)}); }

  // Chooses Go! and closes the message box it ends with.
  static BoxSeen Go() {
    BoxSeen box;
    Choose("mnuGo", {gui::CloseBox(&box)});
    return box;
  }

  TempDir home;
};

void ExpectAllDone(const BoxSeen& box) {
  EXPECT_EQ(box.title, "Quenlow");
  EXPECT_EQ(box.text, "All done!");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(QString(box.okText).remove('&'), "OK");
  EXPECT_TRUE(box.okIsDefault);
  EXPECT_TRUE(box.okIsEscape);
}

void ExpectFailureReport(const BoxSeen& box, const std::string& text) {
  EXPECT_EQ(box.title, "Quenlow");
  EXPECT_EQ(box.text.toStdString(), text);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(QString(box.okText).remove('&'), "OK");
}

std::vector<std::string> MenuCaptions(QWidget* menu) {
  std::vector<std::string> captions;
  for (QAction* action : menu->actions())
    captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return captions;
}

TEST_F(MainWindowTest, StartsWithNoProjectAndGoDisabled) {
  gui::ExpectNoProject(gui::Read());
  EXPECT_FALSE(gui::Find<QProgressBar>("pbFiles")->isTextVisible());

  QWidget* window = gui::MainWindow();
  EXPECT_EQ(window->pos(), QPoint(200, 150));
  EXPECT_EQ(window->findChild<QWidget*>("client")->size(), QSize(521, 330));
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the window must not be resizable";
  EXPECT_EQ(window->findChild<QWidget*>("client")->geometry().top(),
            gui::Find<QMenuBar>("MainMenu1")->geometry().bottom() + 1);

  auto* bar = gui::Find<QMenuBar>("MainMenu1");
  EXPECT_EQ(MenuCaptions(bar), (std::vector<std::string>{"&File", "&Go!", "&Help"}));
  EXPECT_EQ(MenuCaptions(gui::Find<QMenu>("mnuFileMenu")), (std::vector<std::string>{"&Open", "-", "E&xit"}));
  EXPECT_EQ(MenuCaptions(gui::Find<QMenu>("mnuHelpMenu")), (std::vector<std::string>{"The Problem...", "-", "&About"}));
  EXPECT_EQ(gui::Find<QAction>("mnuGo")->menu(), nullptr) << "Go! is a command of the menu bar itself";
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

  // Go! cannot be chosen yet: clicking it shows nothing and changes nothing.
  Choose("mnuGo", {});
  EXPECT_EQ(gui::Read().caption, "Quenlow");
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

TEST_F(MainWindowTest, OpenReplacesTheRowsAndLeavesTheBarAlone) {
  const std::string first = home.Write("first/first.hpj", ProjectText({"x.rtf", "y.rtf"}));
  home.Write("first/x.rtf", kOriginal);
  home.Write("first/y.rtf", kOriginal);

  struct Case {
    const char* what;
    const char* fileName;
    std::string project;
    std::vector<std::string> rows;  // as shown
  };
  const Case cases[] = {
      {"entries kept exactly as listed",
       "proj.hpj",
       ProjectText({"a.rtf", "  b.rtf", "sub\\c.rtf    ; comment", "caf\xE9.rtf", "\xE6\x97\xA5.rtf"}),
       {"a.rtf", "  b.rtf", "sub\\c.rtf    ; comment", "caf\xC3\xA9.rtf", "\xE6\x97\xA5.rtf"}},
      {"a project file named in capitals", "PROJ.HPJ", "[files]\nONE.RTF\n", {"ONE.RTF"}},
      {"no [FILES] section", "empty.hpj", "[OPTIONS]\r\nTITLE=Nothing\r\n", {}},
      {"a [FILES] section without entries", "none.hpj", "[FILES]\r\n; none yet\r\n\r\n[MAP]\r\nX=1\r\n", {}},
      {"an included file's entries in its place, a header with a comment, indented comments",
       "inc.hpj",
       " [FILES]  ; sources\r\na.rtf\r\n  ; old.rtf\r\n#include \"" + home.Write("more.txt", "b.rtf\r\n\t; c.rtf\r\nd.rtf") +
           "\"\r\nz.rtf\r\n",
       {"a.rtf", "b.rtf", "d.rtf", "z.rtf"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Open(first);
    ExpectAllDone(Go());
    const Shown before = gui::Read();
    ASSERT_EQ(before.fileLabel, "y.rtf");

    const std::string path = home.Write("case" + std::to_string(n++) + "/" + c.fileName, c.project);
    DialogSeen dialog;
    Choose("mnuOpen", {gui::ChooseFile(path, &dialog)});
    EXPECT_EQ(dialog.directory.toStdString() + "/", home / "first/") << "starts in the last project's folder";
    EXPECT_EQ(dialog.nameBox, "first.hpj");

    gui::ExpectOpened(gui::Read(), path, c.fileName, c.rows, before);
  }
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

TEST_F(MainWindowTest, CancelChangesNothing) {
  const Shown start = gui::Read();
  Choose("mnuOpen", {gui::CancelDialog()});
  const Shown afterStart = gui::Read();
  EXPECT_EQ(afterStart.project, start.project);
  EXPECT_EQ(afterStart.caption, start.caption);
  EXPECT_EQ(afterStart.goEnabled, start.goEnabled);

  const std::string project = home.Write("a/a.hpj", ProjectText({"one.rtf"}));
  home.Write("a/one.rtf", kOriginal);
  home.Write("b/one.rtf", kOriginal);
  Open(project);
  const Shown opened = gui::Read();
  // The dialog now starts in a/; cancel it after moving to b/, where a later run must not go.
  Choose("mnuOpen", {[&](QWidget* modal) {
           auto* dialog = static_cast<QFileDialog*>(modal);
           dialog->setDirectory(QString::fromStdString(home / "b"));
           gui::CancelDialog()(modal);
         }});
  const Shown cancelled = gui::Read();
  EXPECT_EQ(cancelled.project, opened.project);
  EXPECT_EQ(cancelled.caption, opened.caption);
  EXPECT_EQ(cancelled.rows, opened.rows);
  EXPECT_EQ(cancelled.goEnabled, true);
  EXPECT_EQ(cancelled.fileLabel, opened.fileLabel);

  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "a/one.rtf"), kOnce) << "the project folder is still a/";
  EXPECT_EQ(ReadBytes(home / "b/one.rtf"), kOriginal);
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
    const BoxSeen box = Go();
    ExpectAllDone(box);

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

// Every Go! starts the bar empty and a complete run leaves it full, whatever runs came before: of
// other projects, larger or smaller, complete or failed.
TEST_F(MainWindowTest, EveryGoStartsWithAnEmptyBarAndEndsWithItFull) {
  const struct {
    int files;
    int failing;  // the row that cannot be repaired, or -1
  } runs[] = {{3, -1}, {5, -1}, {4, -1}, {1000, -1}, {3, 2}, {3, 2}, {3, -1}, {2, -1}};
  int n = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE(std::to_string(r.files) + " files, failing row " + std::to_string(r.failing));
    const std::string dir = "run" + std::to_string(n++) + "/";
    std::vector<std::string> names;
    for (int i = 0; i < r.files; ++i) {
      names.push_back("f" + std::to_string(i) + ".rtf");
      if (i != r.failing) home.Write(dir + names.back(), kOriginal);
    }
    Open(home.Write(dir + "p.hpj", ProjectText(names)));
    BoxSeen box;
    Choose("mnuGo", {gui::CloseBox(&box)});
    const Shown shown = gui::Read();
    EXPECT_EQ(shown.barMin, 0);
    if (r.failing < 0) {
      ExpectAllDone(box);
      gui::ExpectRunEnded(shown, r.files - 1, names.back(), r.files, r.files);
    } else {
      EXPECT_EQ(box.icon, QMessageBox::Critical);
      gui::ExpectRunEnded(shown, r.failing, names[static_cast<std::size_t>(r.failing)], r.files, r.failing);
    }
  }
}

TEST_F(MainWindowTest, AFailureEndsTheRunAtItsRow) {
  struct Case {
    const char* what;
    void (*spoil)(const TempDir& home, const std::string& file);
  };
  const Case cases[] = {
      {"the file is missing", [](const TempDir&, const std::string&) {}},
      {"the name is a folder", [](const TempDir& h, const std::string& file) { h.Write(file + "/x", ""); }},
      {"another program holds the file", nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewWindow();
    const std::string dir = "case" + std::to_string(n++) + "/";
    const std::string project = home.Write(dir + "p.hpj", ProjectText({"one.rtf", "two.rtf", "three.rtf"}));
    home.Write(dir + "one.rtf", kOriginal);
    home.Write(dir + "three.rtf", kOriginal);
    std::unique_ptr<quenlow::testing::LockHolder> lock;
    if (c.spoil != nullptr) {
      c.spoil(home, dir + "two.rtf");
    } else {
      home.Write(dir + "two.rtf", kOriginal);
      lock = std::make_unique<quenlow::testing::LockHolder>(home / (dir + "two.rtf"));
    }
    Open(project);

    BoxSeen report;
    Choose("mnuGo", {gui::CloseBox(&report)});
    ExpectFailureReport(report, "Cannot open file " + (home / (dir + "two.rtf")) + ".");

    gui::ExpectRunEnded(gui::Read(), 1, "two.rtf", 3, 1);
    EXPECT_EQ(ReadBytes(home / (dir + "one.rtf")), kOnce);
    EXPECT_EQ(ReadBytes(home / (dir + "three.rtf")), kOriginal);
    EXPECT_FALSE(Exists(home / (dir + "three.rtk")));
  }
}

// Go! looks for the rows in the ROOT folders of the project opened last, after its own folder.
TEST_F(MainWindowTest, GoFindsTheRowsInTheProjectsRootFolders) {
  home.Write("roots/src/one.rtf", kOriginal);
  home.Write("roots/proj/two.rtf", kOriginal);
  home.Write("roots/src/two.rtf", kOriginal);
  const std::string project =
      home.Write("roots/proj/p.hpj", "[OPTIONS]\r\nROOT=..\\src\r\n[FILES]\r\none.rtf\r\ntwo.rtf\r\n");
  Open(project);
  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "roots/src/one.rtf"), kOnce);
  EXPECT_EQ(ReadBytes(home / "roots/proj/two.rtf"), kOnce) << "the project's folder comes first";
  EXPECT_EQ(ReadBytes(home / "roots/src/two.rtf"), kOriginal);

  // A project without ROOT opened next finds its rows in its own folder only.
  Open(home.Write("roots/proj/q.hpj", ProjectText({"one.rtf"})));
  BoxSeen report;
  Choose("mnuGo", {gui::CloseBox(&report)});
  ExpectFailureReport(report, "Cannot open file " + (home / "roots/proj/one.rtf") + ".");
  EXPECT_EQ(ReadBytes(home / "roots/src/one.rtf"), kOnce);
}

// A project that cannot be read changes nothing of the window: the next Go! repairs the rows of the
// project opened before, in that project's folder, and nothing beside the one that failed.
TEST_F(MainWindowTest, AProjectThatCannotBeReadLeavesTheWindowAsItWas) {
  enum class Bad { Locked, Socket, MissingInclude };
  struct Case {
    const char* what;
    Bad bad;
  };
  const Case cases[] = {{"another program holds the project file", Bad::Locked},
                        {"the project is a socket", Bad::Socket},
                        {"its [FILES] section includes a missing file", Bad::MissingInclude}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(n++) + "/";
    const std::string good = home.Write(dir + "a/a.hpj", ProjectText({"one.rtf"}));
    home.Write(dir + "a/one.rtf", kOriginal);
    home.Write(dir + "b/one.rtf", kOriginal);
    const std::string bad = home / (dir + "b/bad.hpj");
    std::unique_ptr<quenlow::testing::LockHolder> lock;
    std::string failure = "Cannot open file " + bad + ".";
    if (c.bad == Bad::Locked) {
      home.Write(dir + "b/bad.hpj", ProjectText({"one.rtf"}));
      lock = std::make_unique<quenlow::testing::LockHolder>(bad);
    } else if (c.bad == Bad::Socket) {
      MakeSocket(bad);
    } else {
      home.Write(dir + "b/bad.hpj", ProjectText({"one.rtf", "#include <gone.txt>"}));
      failure = "Cannot open file " + (home / (dir + "b/gone.txt")) + ", included at line 6 of " + bad + ".";
    }
    Open(good);
    ExpectAllDone(Go());
    const Shown before = gui::Read();
    ASSERT_EQ(before.fileLabel, "one.rtf");

    BoxSeen report;
    Choose("mnuOpen", {gui::ChooseFile(bad), gui::CloseBox(&report)});
    ExpectFailureReport(report, failure);
    const Shown shown = gui::Read();
    EXPECT_EQ(shown.project, before.project);
    EXPECT_EQ(shown.caption, before.caption);
    EXPECT_EQ(shown.rows, before.rows);
    EXPECT_EQ(shown.selected, before.selected);
    EXPECT_EQ(shown.goEnabled, before.goEnabled);
    EXPECT_EQ(shown.fileLabel, before.fileLabel);
    EXPECT_EQ(shown.barValue, before.barValue);

    // The project folder is still the one of the rows.
    lock.reset();
    ExpectAllDone(Go());
    EXPECT_EQ(ReadBytes(home / (dir + "a/one.rtf")), kTwice);
    EXPECT_EQ(ReadBytes(home / (dir + "b/one.rtf")), kOriginal);
    EXPECT_FALSE(Exists(home / (dir + "b/one.rtk")));
  }
}

// Files dragged from the file manager onto the window, as the window system delivers them: the
// drag enters (the window says whether it takes it), then the files are dropped. True when the
// window took the drag.
bool Drop(const std::vector<std::string>& paths, const QString& text = {}) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
  if (!urls.isEmpty()) data.setUrls(urls);
  if (!text.isEmpty()) data.setText(text);
  QWidget* window = gui::MainWindow();
  const QPointF at = window->rect().center();
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window, &drop);
  gui::Settle();
  return true;
}

// A project file dropped on the window opens as File > Open opens it: the rows, the label, the
// caption, Go! and the folder of the next run and of the next open dialog. Other files are
// passed over; a drop without any project changes nothing; one that cannot be read is reported.
TEST_F(MainWindowTest, ADroppedProjectFileOpensAsFileOpenOpensIt) {
  const std::string first = home.Write("a/a.hpj", ProjectText({"x.rtf"}));
  home.Write("a/x.rtf", kOriginal);
  const std::string second = home.Write("b/Second.HPJ", ProjectText({"y.rtf", "z.rtf"}));
  home.Write("b/y.rtf", kOriginal);
  home.Write("b/z.rtf", kOriginal);
  const std::string notes = home.Write("b/notes.txt", "");
  const std::string bad = home / "b/bad.hpj";
  MakeSocket(bad);
  Open(first);
  const Shown before = gui::Read();

  EXPECT_FALSE(Drop({}, QStringLiteral("some text"))) << "a drag without files is not taken";
  ASSERT_TRUE(Drop({notes, second, first}));
  gui::ExpectOpened(gui::Read(), second, "Second.HPJ", {"y.rtf", "z.rtf"}, before);
  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "b/z.rtf"), kOnce) << "Go! repairs the dropped project's files";
  EXPECT_EQ(ReadBytes(home / "a/x.rtf"), kOriginal);
  DialogSeen dialog;
  Choose("mnuOpen", {gui::CancelDialog(&dialog)});
  EXPECT_EQ(dialog.directory.toStdString() + "/", home / "b/") << "the open dialog starts in its folder";
  EXPECT_EQ(dialog.nameBox, "Second.HPJ");

  const Shown opened = gui::Read();
  ASSERT_TRUE(Drop({notes}));
  const Shown unchanged = gui::Read();
  EXPECT_EQ(unchanged.caption, opened.caption);
  EXPECT_EQ(unchanged.rows, opened.rows);

  BoxSeen report;
  Modals modals({gui::CloseBox(&report)});
  ASSERT_TRUE(Drop({bad}));
  gui::ExpectAllAnswered(modals);
  ExpectFailureReport(report, "Cannot open file " + bad + ".");
  EXPECT_EQ(gui::Read().rows, opened.rows) << "a project that cannot be read leaves the rows";
}

// Exit and the window's own close end the message loop at once, with exit code 0.
TEST(Application, ClosingTheMainWindowEndsTheMessageLoop) {
  forms::Application->CreateForm(frmFix);
  const struct {
    const char* what;
    void (*close)();
  } cases[] = {
      {"File > Exit", [] { gui::Choose("mnuExit"); }},
      {"the title bar's close button", [] { gui::MainWindow()->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool hung = false;
    QTimer::singleShot(50, c.close);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&hung] {
      hung = true;
      QCoreApplication::quit();
    });
    guard.start(10000);
    EXPECT_EQ(forms::Application->Run(), 0);
    EXPECT_FALSE(hung);
    EXPECT_EQ(gui::MainWindow(), nullptr) << "the window is closed";
  }
}

}  // namespace
}  // namespace quenlow
