// quenlow_hold_open.exe PATH: opens PATH for reading and writing with no sharing (share mode 0), as
// an editor holding a file might, writes "y" to stdout (or "n" when the file cannot be opened) and
// keeps it open until its stdin reaches its end. The helper behind LockHolder on Windows.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const char answer = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
  DWORD count = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), &answer, 1, &count, nullptr);
  char c;
  while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &count, nullptr) && count > 0) {
  }
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  return answer == 'y' ? 0 : 1;
}
