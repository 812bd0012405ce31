// The main menu of the Win32 implementation: the form's menu bar, its items commands by their ids,
// an item with subitems a popup menu of its own.
#include "ui/forms/win32/private.h"

#include <string>

namespace quenlow::forms {

using namespace win32;

// ---- Menus

TMainMenu::TMainMenu(TForm& form, const char* /*name*/) : FForm(form) {
  TControl::Handle& handle = form.GetHandle();
  handle.menu = CreateMenu();
  SetMenu(handle.hwnd, handle.menu);
}

namespace {

void InsertItem(HMENU menu, UINT id, const std::string& caption) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.wID = id;
  if (caption == "-") {
    info.fMask = MIIM_ID | MIIM_FTYPE;
    info.fType = MFT_SEPARATOR;
  } else {
    info.fMask = MIIM_ID | MIIM_STRING;
    info.dwTypeData = const_cast<char*>(caption.c_str());
  }
  InsertMenuItemA(menu, static_cast<UINT>(GetMenuItemCount(menu)), TRUE, &info);
}

}  // namespace

TMenuItem::TMenuItem(TMainMenu& menu, const char* /*name*/, std::string caption)
    : FHandle(std::make_unique<Handle>()) {
  TControl::Handle& form = menu.Form().GetHandle();
  FHandle->id = gNextMenuId++;
  FHandle->holder = form.menu;
  FHandle->window = form.hwnd;
  InsertItem(form.menu, FHandle->id, caption);
  gMenuItems[FHandle->id] = this;
  DrawMenuBar(form.hwnd);
}

TMenuItem::TMenuItem(TMenuItem& parent, const char* /*name*/, std::string caption)
    : FHandle(std::make_unique<Handle>()) {
  Handle& up = parent.GetHandle();
  if (up.submenu == nullptr) {
    // The parent opens its subitems from now on.
    up.submenu = CreatePopupMenu();
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_SUBMENU;
    info.hSubMenu = up.submenu;
    SetMenuItemInfoA(up.holder, static_cast<UINT>(MenuPosition(up.holder, up.id)), TRUE, &info);
  }
  FHandle->id = gNextMenuId++;
  FHandle->holder = up.submenu;
  FHandle->window = up.window;
  InsertItem(up.submenu, FHandle->id, caption);
  gMenuItems[FHandle->id] = this;
}

TMenuItem::~TMenuItem() {
  gMenuItems.erase(FHandle->id);
  if (IsMenu(FHandle->holder)) {
    const int position = MenuPosition(FHandle->holder, FHandle->id);
    if (position >= 0) DeleteMenu(FHandle->holder, static_cast<UINT>(position), MF_BYPOSITION);  // and its subitems
  } else if (FHandle->submenu != nullptr && IsMenu(FHandle->submenu)) {
    DestroyMenu(FHandle->submenu);
  }
}

void TMenuItem::SetEnabled(bool enabled) {
  const int position = MenuPosition(FHandle->holder, FHandle->id);
  if (position < 0) return;
  EnableMenuItem(FHandle->holder, static_cast<UINT>(position), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  if (FHandle->window != nullptr && GetMenu(FHandle->window) == FHandle->holder) DrawMenuBar(FHandle->window);
}

}  // namespace quenlow::forms
