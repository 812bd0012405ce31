// What the tests of the desktop program's windows share on either implementation of the window
// framework: a main window of their own, and project files to open in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/shown.h"
#include "ui/main.h"

namespace quenlow::gui {

// A source file that one run turns into kOnce and a second run into kTwice: it tells how often a
// file was repaired.
inline const std::string kOriginal = "{\\rtf1 {\\*\\*\\footnote a}}";
inline const std::string kOnce = "{\\rtf1 {\\*\\footnote a}}";
inline const std::string kTwice = "{\\rtf1 {\\footnote a}}";

// A project file whose [FILES] section lists "entries", lines ending in CR LF.
inline std::string ProjectText(const std::vector<std::string>& entries) {
  std::string text = "[OPTIONS]\r\nTITLE=Test\r\n\r\n[FILES]\r\n";
  for (const std::string& entry : entries) text += entry + "\r\n";
  return text + "\r\n[MAP]\r\nIDH_X 1\r\n";
}

// The window as it starts: no project, no rows, Go! disabled, the bar empty at 0 of 100.
inline void ExpectNoProject(const Shown& shown) {
  EXPECT_EQ(shown.project, "Project: ");
  EXPECT_EQ(shown.caption, "Quenlow");
  EXPECT_TRUE(shown.rows.empty());
  EXPECT_EQ(shown.selected, -1);
  EXPECT_FALSE(shown.goEnabled);
  EXPECT_EQ(shown.fileLabel, "");
  EXPECT_EQ(shown.barMin, 0);
  EXPECT_EQ(shown.barMax, 100);
  EXPECT_EQ(shown.barValue, 0);
}

// The window once the project "path" (its file name "fileName"), which lists "rows", was opened over
// the window "before": the rows replaced, none selected, the bar left as it was.
inline void ExpectOpened(const Shown& shown, const std::string& path, const std::string& fileName,
                         const std::vector<std::string>& rows, const Shown& before) {
  EXPECT_EQ(shown.project, "Project: " + path);
  EXPECT_EQ(shown.caption, "Quenlow - " + fileName);
  EXPECT_EQ(shown.rows, rows);
  EXPECT_EQ(shown.selected, -1);
  EXPECT_EQ(shown.goEnabled, !rows.empty());
  EXPECT_EQ(shown.fileLabel, "");
  EXPECT_EQ(shown.barMin, before.barMin);
  EXPECT_EQ(shown.barMax, before.barMax);
  EXPECT_EQ(shown.barValue, before.barValue);
}

// The window once a run over "count" rows ended at the row "row", which shows "label", with the bar
// at "value"; Go! can be chosen again.
inline void ExpectRunEnded(const Shown& shown, int row, const std::string& label, int count, int value) {
  EXPECT_EQ(shown.selected, row);
  EXPECT_EQ(shown.fileLabel, label);
  EXPECT_TRUE(shown.goEnabled);
  EXPECT_EQ(shown.barMax, count);
  EXPECT_EQ(shown.barValue, value);
}

// Waits until the main window "form", just shown, is on the screen and has handled what its showing
// brought, the way the implementation needs (defined with the implementation's test helpers).
void WaitShown(TfrmFix& form);

// Each test with a main window of its own, shown, which frmFix names meanwhile.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { NewWindow(); }
  void TearDown() override {
    form.reset();
    frmFix = nullptr;
  }

  // Replaces the window with a new one.
  void NewWindow() {
    form.reset();
    form = std::make_unique<TfrmFix>();
    frmFix = form.get();
    form->Show();
    WaitShown(*form);
  }

  std::unique_ptr<TfrmFix> form;
};

}  // namespace quenlow::gui
