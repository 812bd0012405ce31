// Pictures of the program's windows as Windows draws them, for the documentation: the main window
// after start-up and with a project open, the about box and the explanation window, each written as
// a .bmp file of the window with its frame, copied from the screen.
//   quenlow_snapshot_win32 PROJECT.hpj OUTPUT-FOLDER
// Run it where the windows are drawn with their frames (under Wine: in a virtual desktop).
#include "ui/forms/win32/handles.h"  // first: see there

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "ui/About.h"
#include "ui/forms/win32/private.h"
#include "ui/main.h"
#include "ui/problem.h"

namespace {

std::string gProject;
std::string gFolder;

void Settle(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  while (GetTickCount64() < end) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    Sleep(10);
  }
}

void Put(std::FILE* file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
}

// Writes what the screen shows of "window", frame included, to OUTPUT-FOLDER\name.bmp.
bool Capture(HWND window, const char* name) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Settle(300);
  RECT rect;
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ before = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, before);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom row first, as a .bmp file keeps them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) / 4 * 4;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(stride * height));
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  const std::string path = gFolder + "\\" + name + ".bmp";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const auto size = static_cast<std::uint32_t>(pixels.size());
  std::fputc('B', file);
  std::fputc('M', file);
  Put(file, 54 + size, 4);
  Put(file, 0, 4);
  Put(file, 54, 4);
  Put(file, 40, 4);
  Put(file, static_cast<std::uint32_t>(width), 4);
  Put(file, static_cast<std::uint32_t>(height), 4);
  Put(file, 1, 2);
  Put(file, 24, 2);
  Put(file, 0, 4);
  Put(file, size, 4);
  Put(file, 2835, 4);
  Put(file, 2835, 4);
  Put(file, 0, 4);
  Put(file, 0, 4);
  std::fwrite(pixels.data(), 1, pixels.size(), file);
  return std::fclose(file) == 0;
}

BOOL WINAPI ChooseProject(OPENFILENAMEW* dialog) {
  const std::wstring project = quenlow::forms::win32::Wide(gProject);
  if (project.size() >= dialog->nMaxFile) return FALSE;
  std::wmemcpy(dialog->lpstrFile, project.c_str(), project.size() + 1);
  return TRUE;
}

// The modal window to take a picture of, and its file name.
const char* gModalName = nullptr;

BOOL CALLBACK FindModal(HWND window, LPARAM result) {
  char name[32] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::string(name) == "QuenlowForm" && IsWindowVisible(window) && IsWindowEnabled(window) &&
      window != quenlow::frmFix->GetHandle().hwnd) {
    *reinterpret_cast<HWND*>(result) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK TakeModal(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindModal, reinterpret_cast<LPARAM>(&found));
  if (found == nullptr) return;
  KillTimer(nullptr, timer);
  if (!Capture(found, gModalName)) std::fprintf(stderr, "cannot write the picture %s\n", gModalName);
  PostMessageA(found, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quenlow_snapshot_win32 PROJECT.hpj OUTPUT-FOLDER\n");
    return 2;
  }
  // The project's path from the wide command line, in UTF-8 as the open dialog gives it, so that a
  // folder outside the ANSI code page can be shown.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  gProject = wide != nullptr && count == 3 ? quenlow::forms::win32::Utf8(wide[1]) : argv[1];
  if (wide != nullptr) LocalFree(wide);
  gFolder = argv[2];
  quenlow::forms::TApplication application(argc, argv);
  application.SetTitle("Quenlow");
  quenlow::TfrmFix window;
  quenlow::frmFix = &window;
  window.Show();
  Settle(500);
  bool written = Capture(window.GetHandle().hwnd, "windows-main-window");

  quenlow::forms::win32::GetOpenFileNameHook = &ChooseProject;
  window.mnuOpenClick(nullptr);
  written = Capture(window.GetHandle().hwnd, "windows-main-window-project") && written;

  gModalName = "windows-about-box";
  SetTimer(nullptr, 0, 200, &TakeModal);
  window.mnuAboutClick(nullptr);
  gModalName = "windows-the-problem";
  SetTimer(nullptr, 0, 200, &TakeModal);
  window.mnuTheProblemClick(nullptr);
  quenlow::frmFix = nullptr;
  return written ? 0 : 1;
}
