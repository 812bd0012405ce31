// The application object of the Win32 implementation, with its message loop and its report of
// failures; the open-file dialog, the message box and the hand-over of web addresses to the shell.
#include "ui/forms/win32/private.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ui/forms/report.h"

namespace quenlow::forms {

using namespace win32;

TApplication* Application = nullptr;

// ---- TOpenDialog

TOpenDialog::TOpenDialog(TForm& owner, const char* name) : FOwner(owner), FName(name) {}

bool TOpenDialog::Execute() {
  // "description|pattern|...": the dialog wants each part ended by NUL, and one NUL more at the end.
  std::wstring filter = Wide(Filter);
  std::replace(filter.begin(), filter.end(), L'|', L'\0');
  filter.append(2, L'\0');

  std::wstring file = Wide(FileName);
  file.resize(std::max<std::size_t>(file.size() + 1, 32768), L'\0');
  const std::size_t folderEnd = FileName.find_last_of("\\/:");
  // Without a folder in the name box the dialog starts in InitialDir, else in the user's home folder.
  const std::wstring start = Wide(InitialDir.empty() ? HomeFolder() : InitialDir);
  const std::wstring title = Wide(Title);
  const wchar_t* initial = folderEnd == std::string::npos ? start.c_str() : nullptr;

  // The wide dialog: the chosen path comes back whole, in UTF-8, also outside the ANSI code page.
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = FOwner.GetHandle().hwnd;
  dialog.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initial;
  dialog.lpstrTitle = Title.empty() ? nullptr : title.c_str();
  // The read-only box's state is not read back: the file is opened as the program opens it.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING |
                 ((Options & ofReadOnly) != 0 ? OFN_READONLY : OFN_HIDEREADONLY) |
                 ((Options & ofPathMustExist) != 0 ? OFN_PATHMUSTEXIST : 0) |
                 ((Options & ofFileMustExist) != 0 ? OFN_FILEMUSTEXIST : 0);
  if (!win32::GetOpenFileNameHook(&dialog)) return false;
  FileName = Utf8(file.c_str());
  return true;
}

// ---- TApplication

struct TApplication::Handle {};

TApplication::TApplication(int& /*argc*/, char** /*argv*/) : FHandle(std::make_unique<Handle>()) {
  RegisterClasses();
  Application = this;
}

TApplication::~TApplication() {
  FForms.clear();
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(std::string title) { FTitle = std::move(title); }

int TApplication::Run() {
  if (FMainForm == nullptr) return 0;
  gShowingMainForm = !IsWindowVisible(FMainForm->GetHandle().hwnd);
  FMainForm->Show();
  gShowingMainForm = false;
  while (win32::HandleMessage()) {
  }
  // Takes the WM_QUIT that HandleMessage put back.
  MSG quit;
  PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  return 0;
}

void TApplication::FormClosed(TForm& form) {
  if (&form == FMainForm) PostQuitMessage(0);
}

void TApplication::ShowException(std::string_view message) noexcept {
  try {
    const std::string text = ReportText(message);
    MessageBoxW(OwnerForBox(), Wide(text).c_str(), Wide(FTitle).c_str(), MB_OK | MB_ICONERROR | MB_APPLMODAL);
  } catch (...) {
    // Nothing is left to report with.
  }
}

bool OpenURL(std::string_view address) {
  const std::string target(address);
  HINSTANCE result =
      win32::ShellExecuteHook(GetActiveWindow(), "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

void ShowMessage(std::string_view text) {
  const std::string shown(text);
  const std::string title = Application != nullptr ? Application->Title() : std::string();
  MessageBoxW(OwnerForBox(), Wide(shown).c_str(), Wide(title).c_str(), MB_OK | MB_APPLMODAL);
}

}  // namespace quenlow::forms
