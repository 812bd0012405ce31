// The main window's driver (common/driver.h) on the Win32 windows: menu commands through the menu's
// keyboard interface, the open dialog through its seam, the real message boxes answered, files
// dropped as the shell delivers them.
#include "gui.h"  // first: see handles.h

#include <shlobj.h>  // DROPFILES

#include <cstring>

#include "common/driver.h"

namespace quenlow::gui::driver {

// Each file's repair is a round of the window's messages under Wine: a thousand take minutes.
const int kManyFiles = 40;
// The list shows the bytes of a name as they are, in the system's code page.
const std::string kCodePageName = "caf\xE9.rtf";
const std::string kCodePageNameShown = "caf\xE9.rtf";

namespace {

HWND Window() { return frmFix->GetHandle().hwnd; }

Box Seen(const BoxSeen& seen) {
  Box box;
  box.title = seen.title;
  box.text = seen.text;
  box.icon = seen.icon;
  box.errorIcon = seen.errorIcon;
  box.buttons = seen.buttons;
  box.okText = seen.okText;
  box.okIsDefault = seen.okIsDefault;
  return box;
}

// Chooses the menu command that "keys" lead to; given "report", the message box it opens is read
// into it and closed (with Esc given "escape"), else no window may appear.
void Choose(const std::string& keys, Box* report, bool escape = false) {
  BoxSeen seen;
  {
    Modals modals(report != nullptr ? std::vector<Modals::Answer>{CloseBox(&seen, escape)}
                                    : std::vector<Modals::Answer>{});
    gui::Choose(Window(), keys);
    Settle(100);
    ExpectAllAnswered(modals);
  }
  if (report != nullptr) *report = Seen(seen);
}

// Where the dialog was asked to start: its folder and the name in its name box, joined.
std::string Start(const DialogSeam& dialog) {
  if (dialog.seen.size() != 1) {
    ADD_FAILURE() << "the open dialog was shown " << dialog.seen.size() << " times";
    return "";
  }
  return dialog.seen[0].initialDir + dialog.seen[0].fileName;
}

std::vector<std::string> Captions(HMENU menu) {
  std::vector<std::string> captions;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = sizeof text;
    GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
    captions.push_back((info.fType & MFT_SEPARATOR) != 0 ? "-" : text);
  }
  return captions;
}

}  // namespace

void UseHome(const std::string&) {}  // the Win32 dialog starts in the root of drive C:

std::string Open(const std::string& path, Box* report) {
  DialogSeam dialog({path});
  Choose("fo", report);
  return Start(dialog);
}

std::string CancelOpen(const std::string& wander) {
  DialogSeam dialog({""});
  // The dialog leaves the folder the user went to current, as the system's does.
  if (!wander.empty()) dialog.wander = wander;
  Choose("fo", nullptr);
  return Start(dialog);
}

Box Go(bool escape) {
  Box box;
  Choose("g", &box, escape);
  return box;
}

void GoExpectingNothing() { Choose("g", nullptr); }

bool Drop(const std::vector<std::string>& paths, Box* report) {
  if ((GetWindowLongPtrA(Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return false;
  std::string names;
  for (const std::string& path : paths) names += path + '\0';
  names += '\0';
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
  if (memory == nullptr) {
    ADD_FAILURE() << "no memory for the drop";
    return false;
  }
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size());
  GlobalUnlock(memory);
  BoxSeen seen;
  {
    Modals modals(report != nullptr ? std::vector<Modals::Answer>{CloseBox(&seen)} : std::vector<Modals::Answer>{});
    PostMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    Settle(report != nullptr ? 300 : 100);
    ExpectAllAnswered(modals);
  }
  if (report != nullptr) *report = Seen(seen);
  return true;
}

std::vector<std::string> MenuBar() { return Captions(GetMenu(Window())); }

std::vector<std::string> MenuUnder(int item) {
  HMENU menu = GetSubMenu(GetMenu(Window()), item);
  return menu != nullptr ? Captions(menu) : std::vector<std::string>{};
}

std::shared_ptr<void> HoldOpen(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot hold " << path << " open";
    return nullptr;
  }
  return std::shared_ptr<void>(file, [](void* held) { CloseHandle(held); });
}

bool MakeSocket(const std::string&) { return false; }

void PostExit() { PostMenuKeys(Window(), "fx"); }

void PostClose() { PostMessageA(Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }

namespace {

bool* gHung = nullptr;

void CALLBACK EndHungLoop(HWND, UINT, UINT_PTR, DWORD) {
  *gHung = true;
  PostQuitMessage(0);
}

}  // namespace

int RunLoop(int ms, bool* hung) {
  *hung = false;
  gHung = hung;
  const UINT_PTR guard = SetTimer(nullptr, 0, static_cast<UINT>(ms), &EndHungLoop);
  const int code = forms::Application->Run();
  KillTimer(nullptr, guard);
  gHung = nullptr;
  return code;
}

bool MainWindowShown() { return IsWindowVisible(Window()) != FALSE; }

}  // namespace quenlow::gui::driver
