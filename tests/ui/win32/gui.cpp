#include "gui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <utility>

#include "common/window_test.h"
#include "ui/forms/win32/private.h"
#include "ui/main.h"

namespace quenlow::gui {

std::string Text(HWND window) {
  const int length = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got));
  return text;
}

namespace {

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

HWND Of(const forms::TControl& control) { return control.GetHandle().hwnd; }

}  // namespace

void WaitShown(TfrmFix& form) {
  SetForegroundWindow(Of(form));
  Settle(50);
}

Shown Read() {
  Shown shown;
  shown.project = Text(Of(frmFix->lblHPJ));
  shown.caption = Text(Of(*frmFix));
  HWND list = Of(frmFix->lbFiles);
  const auto count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (WPARAM i = 0; static_cast<LRESULT>(i) < count; ++i) {
    std::string row(static_cast<std::size_t>(SendMessageA(list, LB_GETTEXTLEN, i, 0)) + 1, '\0');
    row.resize(static_cast<std::size_t>(SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(row.data()))));
    shown.rows.push_back(row);
  }
  shown.selected = static_cast<int>(SendMessageA(list, LB_GETCURSEL, 0, 0));
  // Go! is the second item of the menu bar.
  shown.goEnabled = (GetMenuState(GetMenu(Of(*frmFix)), 1, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) == 0;
  shown.fileLabel = Text(Of(frmFix->lblFileProcess));
  HWND bar = Of(frmFix->pbFiles);
  PBRANGE range{};
  SendMessageA(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  shown.barMin = range.iLow;
  shown.barMax = range.iHigh;
  shown.barValue = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
  return shown;
}

void Settle(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  do {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (message.message == WM_QUIT) return;
      forms::win32::HandleMessage();
    }
    Sleep(1);
  } while (GetTickCount64() < end);
}

namespace {

// The keys still to go to an open menu, posted one by one once its popup shows.
HWND gMenuWindow = nullptr;
std::deque<char> gMenuKeys;

BOOL CALLBACK FindPopup(HWND window, LPARAM result) {
  char name[16] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32768") == 0 && IsWindowVisible(window)) *reinterpret_cast<bool*>(result) = true;
  return TRUE;
}

bool PopupShown() {
  bool shown = false;
  EnumThreadWindows(GetCurrentThreadId(), &FindPopup, reinterpret_cast<LPARAM>(&shown));
  return shown;
}

void CALLBACK MenuKeys(HWND, UINT, UINT_PTR timer, DWORD) {
  if (gMenuKeys.empty()) {
    KillTimer(nullptr, timer);
    return;
  }
  if (!PopupShown()) return;
  const char key = gMenuKeys.front();
  gMenuKeys.pop_front();
  if (key == '\r') {
    PostMessageA(gMenuWindow, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    PostMessageA(gMenuWindow, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(key)), 0);
  }
}

}  // namespace

void Choose(HWND window, const std::string& keys) {
  PostMenuKeys(window, keys);
  Settle();
}

void PostMenuKeys(HWND window, const std::string& keys) {
  gMenuWindow = window;
  gMenuKeys.assign(keys.begin() + 1, keys.end());
  if (!gMenuKeys.empty()) SetTimer(nullptr, 0, 20, &MenuKeys);
  PostMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(static_cast<unsigned char>(keys.at(0))));
}

// ---- Modals

namespace {

Modals* gModals = nullptr;

bool IsModalCandidate(HWND window) {
  if (!IsWindowVisible(window) || !IsWindowEnabled(window)) return false;
  if (frmFix != nullptr && window == frmFix->GetHandle().hwnd) return false;
  const std::string name = ClassOf(window);
  return name == "#32770" || name == "QuenlowForm";
}

BOOL CALLBACK FindModal(HWND window, LPARAM result) {
  if (!IsModalCandidate(window)) return TRUE;
  *reinterpret_cast<HWND*>(result) = window;
  return FALSE;
}

HWND ActiveModal() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &FindModal, reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

Modals::Modals(std::vector<Answer> answers) : AnswerQueue(std::move(answers)) {
  gModals = this;
  FTimer = SetTimer(nullptr, 0, 10, &Modals::Tick);
}

Modals::~Modals() {
  KillTimer(nullptr, FTimer);
  gModals = nullptr;
}

void CALLBACK Modals::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (gModals != nullptr) gModals->Poll();
}

void Modals::Poll() {
  if (FBusy) return;
  HWND modal = ActiveModal();
  if (modal == nullptr || modal == FCurrent) return;
  FCurrent = modal;
  FBusy = true;
  const bool answered = AnswerNext(modal);
  FBusy = false;
  if (!answered) PostMessageA(modal, WM_CLOSE, 0, 0);
}

Modals::Answer CloseBox(BoxSeen* seen, bool escape) {
  return [seen, escape](HWND box) {
    if (ClassOf(box) != "#32770") {
      ADD_FAILURE() << "expected a message box, got the window \"" << Text(box) << "\"";
      PostMessageA(box, WM_CLOSE, 0, 0);
      return;
    }
    seen->title = Text(box);
    HWND ok = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child)) continue;
      const std::string name = ClassOf(child);
      const auto style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
      if (name == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        if (icon != nullptr) {
          seen->icon = true;
          // The error icon is the system's own hand (IDI_ERROR) icon: compare their pictures.
          ICONINFO shown{}, error{};
          if (GetIconInfo(icon, &shown) && GetIconInfo(LoadIcon(nullptr, IDI_ERROR), &error)) {
            BITMAP a{}, b{};
            GetObject(shown.hbmColor, sizeof a, &a);
            GetObject(error.hbmColor, sizeof b, &b);
            seen->errorIcon = a.bmWidth == b.bmWidth && a.bmHeight == b.bmHeight;
            for (HBITMAP bitmap : {shown.hbmColor, shown.hbmMask, error.hbmColor, error.hbmMask}) {
              if (bitmap != nullptr) DeleteObject(bitmap);
            }
          }
        }
      } else if (name == "Static" && !Text(child).empty()) {
        seen->text = Text(child);
      } else if (name == "Button") {
        ++seen->buttons;
        if (GetDlgCtrlID(child) == IDOK) {
          ok = child;
          seen->okText = Text(child);
          seen->okIsDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
        }
      }
    }
    if (escape) {
      PostMessageA(GetFocus() != nullptr ? GetFocus() : box, WM_KEYDOWN, VK_ESCAPE, 0);
    } else if (ok != nullptr) {
      PostMessageA(ok, BM_CLICK, 0, 0);
    } else {
      PostMessageA(box, WM_CLOSE, 0, 0);
    }
  };
}

// ---- Seams

namespace {
DialogSeam* gDialog = nullptr;
ShellSeam* gShell = nullptr;
}  // namespace

DialogSeam::DialogSeam(std::vector<std::string> given)
    : answers(given.begin(), given.end()), FBefore(forms::win32::GetOpenFileNameHook) {
  gDialog = this;
  forms::win32::GetOpenFileNameHook = &DialogSeam::Show;
}

DialogSeam::~DialogSeam() {
  forms::win32::GetOpenFileNameHook = FBefore;
  gDialog = nullptr;
}

BOOL WINAPI DialogSeam::Show(OPENFILENAMEW* dialog) {
  DialogSeen seen;
  seen.title = dialog->lpstrTitle != nullptr ? forms::win32::Utf8(dialog->lpstrTitle) : "";
  if (dialog->lpstrFilter != nullptr) {
    for (const wchar_t* part = dialog->lpstrFilter; *part != L'\0'; part += std::wcslen(part) + 1) {
      if (!seen.filter.empty()) seen.filter += '|';
      seen.filter += forms::win32::Utf8(part);
    }
  }
  seen.initialDir = dialog->lpstrInitialDir != nullptr ? forms::win32::Utf8(dialog->lpstrInitialDir) : "";
  seen.fileName = forms::win32::Utf8(dialog->lpstrFile);
  seen.flags = dialog->Flags;
  seen.owner = dialog->hwndOwner;
  gDialog->seen.push_back(seen);
  if (gDialog->answers.empty()) {
    ADD_FAILURE() << "the open dialog was shown once more than expected";
    return FALSE;
  }
  // The answer is a path in UTF-8 (or in the ANSI code page where it is no UTF-8), as a user's
  // choice comes back.
  const std::wstring answer = forms::win32::Wide(gDialog->answers.front());
  gDialog->answers.pop_front();
  if (!gDialog->wander.empty()) SetCurrentDirectoryA(gDialog->wander.c_str());
  if (answer.empty() || answer.size() >= dialog->nMaxFile) return FALSE;
  std::wmemcpy(dialog->lpstrFile, answer.c_str(), answer.size() + 1);
  return TRUE;
}

ShellSeam::ShellSeam() : FBefore(forms::win32::ShellExecuteHook) {
  gShell = this;
  forms::win32::ShellExecuteHook = &ShellSeam::Execute;
}

ShellSeam::~ShellSeam() {
  forms::win32::ShellExecuteHook = FBefore;
  gShell = nullptr;
}

HINSTANCE WINAPI ShellSeam::Execute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                    INT show) {
  gShell->calls.push_back({owner, verb != nullptr ? verb : "", file != nullptr ? file : "", parameters != nullptr,
                           directory != nullptr, show});
  return reinterpret_cast<HINSTANCE>(gShell->result);
}

}  // namespace quenlow::gui
