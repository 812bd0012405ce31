// Quenlow, the desktop program: repairs the RTF source files of a WinHelp project for the HTML Help
// converter. Start-up names the application, creates the main window and runs the message loop
// until that window closes. The command line is not read.
#include <csignal>

#include "ui/forms/forms.h"
#include "ui/main.h"

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A write refused for a file-size limit must fail as a write error, not end the program.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  quenlow::forms::TApplication application(argc, argv);
  application.SetTitle("Quenlow");
  application.CreateForm(quenlow::frmFix);
  return application.Run();
}
