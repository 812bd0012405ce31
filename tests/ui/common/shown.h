// What the main window shows, read from the controls of either implementation of the window
// framework.
#pragma once

#include <string>
#include <vector>

namespace quenlow::gui {

struct Shown {
  std::string project;  // lblHPJ
  std::string caption;  // the window's title
  std::vector<std::string> rows;
  int selected = -1;  // the one selected row, -1 for none
  bool goEnabled = false;
  std::string fileLabel;  // lblFileProcess
  int barMin = 0, barMax = 0, barValue = 0;
};
// Read from the main window, frmFix.
Shown Read();

}  // namespace quenlow::gui
