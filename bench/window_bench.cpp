// window_bench: the desktop program's Go! over a project, timed on its real widgets under Qt's
// offscreen platform, so that it can be set beside quenlow-cli's time for the same project.
//
//   QT_QPA_PLATFORM=offscreen window_bench PROJECT.hpj
//
// Opens the project through File > Open, chooses Go! and prints the seconds from the choice until
// the "All done!" message box appears, then closes it. The project must hold the untouched files:
// each run repairs them (bench/compare.sh gives it a fresh copy each time).
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui.h"
#include "ui/forms/forms.h"
#include "ui/main.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: QT_QPA_PLATFORM=offscreen window_bench PROJECT.hpj\n", stderr);
    return 2;
  }
  // The open dialog starts in a folder of its own choosing: it is given the absolute path.
  char* absolute = ::realpath(argv[1], nullptr);
  if (absolute == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const std::string project = absolute;
  std::free(absolute);
  int qtArgc = 1;
  quenlow::forms::TApplication application(qtArgc, argv);
  application.SetTitle("Quenlow");
  quenlow::TfrmFix form;
  quenlow::frmFix = &form;
  form.Show();
  if (!QTest::qWaitForWindowExposed(quenlow::gui::MainWindow())) {
    std::fputs("window_bench: the main window did not appear\n", stderr);
    return 1;
  }
  quenlow::gui::Settle();
  {
    quenlow::gui::Modals modals({quenlow::gui::ChooseFile(project)});
    quenlow::gui::Choose("mnuOpen");
    if (modals.Left() != 0 || modals.Unexpected() != 0) {
      std::fputs("window_bench: File > Open did not show the open dialog as expected\n", stderr);
      return 1;
    }
  }
  quenlow::gui::Settle();
  const quenlow::gui::Shown shown = quenlow::gui::Read();
  if (!shown.goEnabled) {
    std::fprintf(stderr, "window_bench: Go! is not enabled after opening %s (%zu rows)\n", project.c_str(),
                 shown.rows.size());
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  Clock::time_point done;
  quenlow::gui::BoxSeen box;
  const Clock::time_point start = Clock::now();
  {
    quenlow::gui::Modals modals({[&done, &box](QWidget* modal) {
      done = Clock::now();
      const quenlow::gui::Modals::Answer close = quenlow::gui::CloseBox(&box);
      close(modal);
    }});
    quenlow::gui::Choose("mnuGo");
    if (modals.Left() != 0 || modals.Unexpected() != 0) {
      std::fputs("window_bench: Go! did not end with one message box\n", stderr);
      return 1;
    }
  }
  quenlow::frmFix = nullptr;
  if (box.text != "All done!") {
    std::fprintf(stderr, "window_bench: Go! ended with \"%s\"\n", box.text.toStdString().c_str());
    return 1;
  }
  std::printf("%.4f\n", std::chrono::duration<double>(done - start).count());
  return 0;
}
