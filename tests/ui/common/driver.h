// The main window as the tests of its behaviours drive it, on either implementation of the window
// framework: the user's commands (open, choose a menu item, Go!, drop files) and what the message
// boxes they end with show. main_window_test.cpp here holds the tests written once against it; each
// implementation gives it in its driver.cpp (the Qt widgets in ../driver.cpp, the Win32 windows in
// ../win32/driver.cpp), as its gui.cpp gives Read().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/window_test.h"

namespace quenlow::gui::driver {

// What a message box showed when it was closed.
struct Box {
  std::string title;
  std::string text;
  bool icon = false;       // an icon is shown
  bool errorIcon = false;  // the system's error icon
  int buttons = 0;
  std::string okText;  // the OK button's caption, without its '&'
  bool okIsDefault = false;
  std::optional<bool> okIsEscape;  // where the box tells without being pressed (Qt)
};

// File > Open with "path" typed into the open dialog and chosen. The opening may end with a message
// box: given "report", exactly one is read into it and closed; without it, none may appear. Gives
// where the dialog started: its folder and the name in its name box, joined.
std::string Open(const std::string& path, Box* report = nullptr);
// File > Open, and the dialog cancelled once the user went to the folder "wander" in it, if given.
// Gives where the dialog started, as Open does.
std::string CancelOpen(const std::string& wander = "");

// Chooses Go! and reads and closes the message box it ends with, the run's report: with its OK
// button, or with Esc given "escape".
Box Go(bool escape = false);
// Chooses Go! where it cannot be chosen: no window may appear.
void GoExpectingNothing();

// Drops the files "paths" on the window from the file manager, as the window system delivers them.
// As Open, the drop may end with a message box, given "report". False when the window does not take
// dropped files.
bool Drop(const std::vector<std::string>& paths, Box* report = nullptr);

// The captions of the menu bar's items, and of the items of the menu under the bar's item "item"
// (none for an item that opens no menu); a separator reads "-".
std::vector<std::string> MenuBar();
std::vector<std::string> MenuUnder(int item);

// Another program that holds the file "path" open, keeping the others out, until the result goes.
std::shared_ptr<void> HoldOpen(const std::string& path);
// Makes a socket at "path"; false where the system has no sockets among its files.
bool MakeSocket(const std::string& path);

// The most files a run of the tests' is given: the Win32 windows under Wine take their time.
extern const int kManyFiles;
// A name listed in Windows-1252 bytes, and the row that shows it.
extern const std::string kCodePageName;
extern const std::string kCodePageNameShown;

// Asks the running message loop of the application, once it runs, to close the main window: through
// File > Exit, or as the title bar's close button does.
void PostExit();
void PostClose();
// Runs the application's message loop and gives its exit code; a loop still running after "ms"
// milliseconds is ended, and "hung" set.
int RunLoop(int ms, bool* hung);
// The main window is on the screen.
bool MainWindowShown();

// The window shows the report of a complete run.
inline void ExpectAllDone(const Box& box) {
  EXPECT_EQ(box.title, "Quenlow");
  EXPECT_EQ(box.text, "All done!");
  EXPECT_FALSE(box.icon);
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.okText, "OK");
  EXPECT_TRUE(box.okIsDefault);
  if (box.okIsEscape) {
    EXPECT_TRUE(*box.okIsEscape);
  }
}

// The window shows the failure "text".
inline void ExpectFailureReport(const Box& box, const std::string& text) {
  EXPECT_EQ(box.title, "Quenlow");
  EXPECT_EQ(box.text, text);
  EXPECT_TRUE(box.icon);
  EXPECT_TRUE(box.errorIcon);
  EXPECT_EQ(box.buttons, 1);
  EXPECT_EQ(box.okText, "OK");
}

// Where the user's home folder is, for the open dialog that starts there (Qt's); set before the
// window is made.
void UseHome(const std::string& path);

// The main window's tests: a window of their own and a folder of project files.
class MainWindowTest : public MainFormTest {
 protected:
  void SetUp() override {
    UseHome(home.path());
    MainFormTest::SetUp();
  }
  TempDir home;
};

}  // namespace quenlow::gui::driver
