// The main window's behaviours, written once against the driver (driver.h) and run on each
// implementation of the window framework: on Qt's widgets (ui_tests) and on the Win32 windows
// (ui_win32_tests). What only one system has (its dialog's options, its keyboard, the painting of a
// run, the layout at its densities) is tested beside its driver.
#include "common/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/window_test.h"
#include "ui/forms/forms.h"
#include "ui/main.h"

namespace quenlow::gui::driver {
namespace {

using Strings = std::vector<std::string>;

TEST_F(MainWindowTest, StartsWithNoProjectAndGoDisabled) {
  ExpectNoProject(Read());
  EXPECT_EQ(MenuBar(), (Strings{"&File", "&Go!", "&Help"}));
  EXPECT_EQ(MenuUnder(0), (Strings{"&Open", "-", "E&xit"}));
  EXPECT_EQ(MenuUnder(1), Strings{}) << "Go! is a command of the menu bar itself";
  EXPECT_EQ(MenuUnder(2), (Strings{"The Problem...", "-", "&About"}));

  // Go! cannot be chosen yet: choosing it shows nothing and changes nothing.
  GoExpectingNothing();
  EXPECT_EQ(Read().caption, "Quenlow");
}

// Each Open starts the dialog at the last project, replaces the rows and leaves the bar alone.
TEST_F(MainWindowTest, OpenReplacesTheRowsAndLeavesTheBarAlone) {
  const std::string first = home.Write("first/first.hpj", ProjectText({"x.rtf", "y.rtf"}));
  home.Write("first/x.rtf", kOriginal);
  home.Write("first/y.rtf", kOriginal);

  struct Case {
    const char* what;
    const char* fileName;
    std::string project;
    Strings rows;  // as shown
  };
  const Case cases[] = {
      {"entries kept exactly as listed",
       "proj.hpj",
       ProjectText({"a.rtf", "  b.rtf", "sub\\c.rtf    ; comment", kCodePageName, "\xE6\x97\xA5.rtf"}),
       {"a.rtf", "  b.rtf", "sub\\c.rtf    ; comment", kCodePageNameShown, "\xE6\x97\xA5.rtf"}},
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
    const Shown before = Read();
    ASSERT_EQ(before.fileLabel, "y.rtf");

    const std::string path = home.Write("case" + std::to_string(n++) + "/" + c.fileName, c.project);
    EXPECT_EQ(Open(path), first) << "the dialog starts at the last project";
    ExpectOpened(Read(), path, c.fileName, c.rows, before);
  }
}

TEST_F(MainWindowTest, CancelChangesNothing) {
  const Shown start = Read();
  CancelOpen();
  const Shown afterStart = Read();
  EXPECT_EQ(afterStart.project, start.project);
  EXPECT_EQ(afterStart.caption, start.caption);
  EXPECT_EQ(afterStart.goEnabled, start.goEnabled);

  const std::string project = home.Write("a/a.hpj", ProjectText({"one.rtf"}));
  home.Write("a/one.rtf", kOriginal);
  home.Write("b/one.rtf", kOriginal);
  Open(project);
  const Shown opened = Read();
  // The dialog now starts at a/; it is cancelled after the user went to b/, where a later run must
  // not go.
  EXPECT_EQ(CancelOpen(home / "b"), project);
  const Shown cancelled = Read();
  EXPECT_EQ(cancelled.project, opened.project);
  EXPECT_EQ(cancelled.caption, opened.caption);
  EXPECT_EQ(cancelled.rows, opened.rows);
  EXPECT_TRUE(cancelled.goEnabled);
  EXPECT_EQ(cancelled.fileLabel, opened.fileLabel);

  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "a/one.rtf"), kOnce) << "the project folder is still a/";
  EXPECT_EQ(ReadBytes(home / "b/one.rtf"), kOriginal);
}

// Every Go! starts the bar empty and a complete run leaves it full, whatever runs came before: of
// other projects, larger or smaller, complete or failed.
TEST_F(MainWindowTest, EveryGoStartsWithAnEmptyBarAndEndsWithItFull) {
  const struct {
    int files;
    int failing;  // the row that cannot be repaired, or -1
  } runs[] = {{3, -1}, {5, -1}, {4, -1}, {kManyFiles, -1}, {3, 2}, {3, 2}, {3, -1}, {2, -1}};
  int n = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE(std::to_string(r.files) + " files, failing row " + std::to_string(r.failing));
    const std::string dir = "run" + std::to_string(n++) + "/";
    Strings names;
    for (int i = 0; i < r.files; ++i) {
      names.push_back("f" + std::to_string(i) + ".rtf");
      if (i != r.failing) home.Write(dir + names.back(), kOriginal);
    }
    Open(home.Write(dir + "p.hpj", ProjectText(names)));
    const Box box = Go();
    const Shown shown = Read();
    EXPECT_EQ(shown.barMin, 0);
    if (r.failing < 0) {
      ExpectAllDone(box);
      ExpectRunEnded(shown, r.files - 1, names.back(), r.files, r.files);
    } else {
      EXPECT_TRUE(box.errorIcon);
      ExpectRunEnded(shown, r.failing, names[static_cast<std::size_t>(r.failing)], r.files, r.failing);
    }
  }
}

// A file that cannot be repaired ends the run at its row with the report of its failure; the
// program goes on, and with the file in place the next run gets through.
TEST_F(MainWindowTest, AFailureEndsTheRunAtItsRowAndTheProgramGoesOn) {
  enum class Spoil { Missing, Folder, Held };
  const struct {
    const char* what;
    Spoil spoil;
  } cases[] = {
      {"the file is missing", Spoil::Missing},
      {"the name is a folder", Spoil::Folder},
      {"another program holds the file", Spoil::Held},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewWindow();
    const std::string dir = "case" + std::to_string(n++) + "/";
    const std::string project = home.Write(dir + "p.hpj", ProjectText({"one.rtf", "two.rtf", "three.rtf"}));
    home.Write(dir + "one.rtf", kOriginal);
    home.Write(dir + "three.rtf", kOriginal);
    const std::string two = home / (dir + "two.rtf");
    std::shared_ptr<void> held;
    if (c.spoil == Spoil::Folder) home.Write(dir + "two.rtf/x", "");
    if (c.spoil == Spoil::Held) held = HoldOpen(home.Write(dir + "two.rtf", kOriginal));
    Open(project);

    ExpectFailureReport(Go(), "Cannot open file " + two + ".");
    ExpectRunEnded(Read(), 1, "two.rtf", 3, 1);
    EXPECT_EQ(ReadBytes(home / (dir + "one.rtf")), kOnce);
    EXPECT_EQ(ReadBytes(home / (dir + "three.rtf")), kOriginal);
    EXPECT_FALSE(Exists(home / (dir + "three.rtk")));

    if (c.spoil == Spoil::Folder) std::filesystem::remove_all(two);
    if (c.spoil == Spoil::Held) {
      held.reset();
    } else {
      home.Write(dir + "two.rtf", kOriginal);
    }
    ExpectAllDone(Go());
    EXPECT_EQ(ReadBytes(two), kOnce);
    EXPECT_EQ(ReadBytes(home / (dir + "three.rtf")), kOnce);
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
  ExpectFailureReport(Go(), "Cannot open file " + (home / "roots/proj/one.rtf") + ".");
  EXPECT_EQ(ReadBytes(home / "roots/src/one.rtf"), kOnce);
}

// A project that cannot be read changes nothing of the window: the next Go! repairs the rows of the
// project opened before, in that project's folder, and nothing beside the one that failed.
TEST_F(MainWindowTest, AProjectThatCannotBeReadLeavesTheWindowAsItWas) {
  enum class Bad { Held, Socket, MissingInclude };
  const struct {
    const char* what;
    Bad bad;
  } cases[] = {{"another program holds the project file", Bad::Held},
               {"the project is a socket (where the system has them)", Bad::Socket},
               {"its [FILES] section includes a missing file", Bad::MissingInclude}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "case" + std::to_string(n++) + "/";
    const std::string good = home.Write(dir + "a/a.hpj", ProjectText({"one.rtf"}));
    home.Write(dir + "a/one.rtf", kOriginal);
    home.Write(dir + "b/one.rtf", kOriginal);
    const std::string bad = home / (dir + "b/bad.hpj");
    std::shared_ptr<void> held;
    std::string failure = "Cannot open file " + bad + ".";
    if (c.bad == Bad::Held) {
      held = HoldOpen(home.Write(dir + "b/bad.hpj", ProjectText({"one.rtf"})));
    } else if (c.bad == Bad::Socket) {
      if (!MakeSocket(bad)) continue;
    } else {
      home.Write(dir + "b/bad.hpj", ProjectText({"one.rtf", "#include <gone.txt>"}));
      failure = "Cannot open file " + (home / (dir + "b/gone.txt")) + ", included at line 6 of " + bad + ".";
    }
    Open(good);
    ExpectAllDone(Go());
    const Shown before = Read();
    ASSERT_EQ(before.fileLabel, "one.rtf");

    Box report;
    Open(bad, &report);
    ExpectFailureReport(report, failure);
    const Shown shown = Read();
    EXPECT_EQ(shown.project, before.project);
    EXPECT_EQ(shown.caption, before.caption);
    EXPECT_EQ(shown.rows, before.rows);
    EXPECT_EQ(shown.selected, before.selected);
    EXPECT_EQ(shown.goEnabled, before.goEnabled);
    EXPECT_EQ(shown.fileLabel, before.fileLabel);
    EXPECT_EQ(shown.barValue, before.barValue);

    // The project folder is still the one of the rows.
    held.reset();
    ExpectAllDone(Go());
    EXPECT_EQ(ReadBytes(home / (dir + "a/one.rtf")), kTwice);
    EXPECT_EQ(ReadBytes(home / (dir + "b/one.rtf")), kOriginal);
    EXPECT_FALSE(Exists(home / (dir + "b/one.rtk")));
  }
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
  Open(first);
  const Shown before = Read();

  ASSERT_TRUE(Drop({notes, second, first})) << "the window takes dropped files";
  ExpectOpened(Read(), second, "Second.HPJ", {"y.rtf", "z.rtf"}, before);
  ExpectAllDone(Go());
  EXPECT_EQ(ReadBytes(home / "b/z.rtf"), kOnce) << "Go! repairs the dropped project's files";
  EXPECT_EQ(ReadBytes(home / "a/x.rtf"), kOriginal);
  EXPECT_EQ(CancelOpen(), second) << "the open dialog starts at the dropped project";

  const Shown opened = Read();
  ASSERT_TRUE(Drop({notes}));
  const Shown unchanged = Read();
  EXPECT_EQ(unchanged.caption, opened.caption);
  EXPECT_EQ(unchanged.rows, opened.rows);

  // Projects that cannot be read: one that another program holds, and a socket where the system
  // has them.
  Strings bad = {home.Write("b/held.hpj", ProjectText({"other.rtf"}))};
  const std::shared_ptr<void> held = HoldOpen(bad[0]);
  if (MakeSocket(home / "b/socket.hpj")) bad.push_back(home / "b/socket.hpj");
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    Box report;
    ASSERT_TRUE(Drop({path}, &report));
    ExpectFailureReport(report, "Cannot open file " + path + ".");
    EXPECT_EQ(Read().rows, opened.rows) << "a project that cannot be read leaves the rows";
  }
}

// Exit and the window's own close end the message loop at once, with exit code 0.
TEST(Application, ClosingTheMainWindowEndsTheMessageLoop) {
  forms::Application->CreateForm(frmFix);
  const struct {
    const char* what;
    void (*close)();
  } cases[] = {
      {"File > Exit", &PostExit},
      {"the title bar's close button", &PostClose},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.close();
    bool hung = false;
    EXPECT_EQ(RunLoop(10000, &hung), 0);
    EXPECT_FALSE(hung);
    EXPECT_FALSE(MainWindowShown()) << "the window is closed";
  }
}

}  // namespace
}  // namespace quenlow::gui::driver
