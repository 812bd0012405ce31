// quenlow_send_ctrl_c.exe PID: presses Ctrl+C in the console of the process PID, as a user at that
// console would. It leaves its own console, joins that one and ignores the event itself, then writes
// "y" to stdout (or "n" when it could not join), and for each byte on its stdin sends Ctrl+C to every
// process of that console, until stdin ends. Exits with 0 when it sent all it was asked to, else with
// the error of the step that failed (1 when nothing was asked).
// A process of its own, so that the test keeps its own console and cannot be hit by the event, and
// ready before it is asked, so that the event comes at the moment the test chooses, not after a
// process start. (Ctrl+Break to a process group of its own would need no helper, but Wine sends no
// Ctrl+Break; Ctrl+C through the console works on both.)
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::FreeConsole();
  DWORD error = 0;
  if (!::AttachConsole(pid) || !::SetConsoleCtrlHandler(nullptr, TRUE)) error = ::GetLastError();
  const char answer = error == 0 ? 'y' : 'n';
  DWORD count = 0;
  ::WriteFile(out, &answer, 1, &count, nullptr);
  if (error != 0) return static_cast<int>(error);
  int sent = 0;
  char c;
  while (::ReadFile(in, &c, 1, &count, nullptr) && count == 1) {
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return static_cast<int>(::GetLastError());
    ++sent;
  }
  return sent > 0 ? 0 : 1;
}
