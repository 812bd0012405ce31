// Forms of the Win32 implementation: the window with its menu bar and client area, its placement
// on the screen and its fitting to its captions, its stacking, and its modal showing.
#include "ui/forms/win32/private.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ui/forms/fit.h"
#include "ui/forms/win32/xpm.h"

namespace quenlow::forms {

using namespace win32;

namespace win32 {

// Ends the modal showing or the life of a form as its closing asks.
void CloseForm(TControl::Handle& handle) {
  auto* form = static_cast<TForm*>(handle.control);
  if (handle.modal) {
    form->SetModalResult(mrCancel);
    return;
  }
  ShowWindow(handle.hwnd, SW_HIDE);
  if (Application != nullptr) Application->FormClosed(*form);
}

void SetStayOnTop(HWND hwnd, bool onTop) {
  SetWindowPos(hwnd, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetPropA(hwnd, kHandleProperty, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  }
  TControl::Handle* handle = HandleOf(hwnd);
  if (handle == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
  LRESULT result = 0;
  if (ChildMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_COMMAND:
      if (lParam == 0 && HIWORD(wParam) == 0) {
        const UINT id = LOWORD(wParam);
        if (id == IDOK) {
          // Enter: clicks the button that has the focus; no button is the default.
          TControl::Handle* focused = HandleOf(GetFocus());
          if (focused != nullptr && focused->kind == Kind::Button && focused->form == handle->control)
            ClickButton(*focused);
          return 0;
        }
        if (id == IDCANCEL) return 0;  // Esc: no button is the cancel button
        TMenuItem* item = win32::MenuItemOf(id);
        if (item != nullptr && Application != nullptr) Application->Dispatch(item->OnClick, item);
        return 0;
      }
      break;
    case WM_CLOSE:
      CloseForm(*handle);
      return 0;
    case WM_DROPFILES: {
      // Files dropped from the file manager, by their full paths.
      auto* drop = reinterpret_cast<HDROP>(wParam);
      std::vector<std::string> files;
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        files.push_back(Utf8(path));  // in UTF-8, as the open dialog gives paths
      }
      DragFinish(drop);
      static_cast<TForm*>(handle->control)->DropFiles(files);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) handle->lastFocus = focus;
      } else if (HIWORD(wParam) == 0) {  // not minimised
        if (handle->lastFocus != nullptr && IsWindow(handle->lastFocus) && IsChild(hwnd, handle->lastFocus)) {
          SetFocus(handle->lastFocus);
        } else {
          FocusFirst(hwnd);
        }
      }
      return 0;
    case WM_ACTIVATEAPP:
      // Always on top while the program is the active one.
      if (handle->stayOnTop) SetStayOnTop(hwnd, wParam != FALSE);
      break;
    case WM_NCDESTROY:
      handle->hwnd = nullptr;
      RemovePropA(hwnd, kHandleProperty);
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Grows the layout of the form "form" by the smallest factor for which every caption fits its box
// in the font the screen gives it (a face that stands in for the one laid out, a font rounded up on
// a denser screen): the controls' places and sizes and the client area; fonts keep their sizes, and
// labels sized to their text keep that size. With the faces and the density the layouts were made
// for, the factor is 1 and nothing moves.
void FitLayout(TControl::Handle& form) {
  struct Caption {
    const TControl::Handle* label;
    bool wrap;
    int textWidth;  // one line, in screen pixels
    int room;       // auto-sized: the width of its parent, less its frame
  };
  std::vector<Caption> captions;
  for (const TControl::Handle* member : form.members) {
    if (member->kind != Kind::Label || member->hwnd == nullptr || GetWindowTextLengthA(member->hwnd) == 0) continue;
    captions.push_back({member, IsWrapped(*member), LabelText(*member, 0).cx, LabelRoom(*member)});
  }
  const auto fits = [&captions](double factor) {
    for (const Caption& c : captions) {
      const TControl::Handle& h = *c.label;
      if (h.autoSize) {
        // Its text's own width: the label is kept inside its room, with an ellipsis past it.
        const int width = c.wrap ? h.width : Unscale(c.textWidth);
        if (ScaledLength(h.left, factor) + width > ScaledLength(c.room, factor)) return false;
      } else if (c.wrap) {
        if (LabelText(h, Scale(ScaledLength(h.width, factor))).cy > Scale(ScaledLength(h.height, factor))) return false;
      } else if (c.textWidth > Scale(ScaledLength(h.width, factor))) {
        return false;
      }
    }
    return true;
  };
  const double factor = LayoutScale(fits);
  if (factor == 1.0) return;
  for (TControl::Handle* member : form.members) {
    member->left = ScaledLength(member->left, factor);
    member->top = ScaledLength(member->top, factor);
    if (!(member->kind == Kind::Label && member->autoSize)) {
      member->width = ScaledLength(member->width, factor);
      member->height = ScaledLength(member->height, factor);
    }
    PlaceWindow(*member);
  }
  form.clientWidth = ScaledLength(form.clientWidth, factor);
  form.clientHeight = ScaledLength(form.clientHeight, factor);
  // The labels sized to their text take their room in the grown layout.
  for (TControl::Handle* member : form.members) {
    if (member->kind == Kind::Label && member->autoSize && member->fit) member->fit();
  }
}

// Moves the window "hwnd" inside the work area of the screen it is on: as far as it runs past the
// right or bottom edge to the left or up, and never past the left or top edge.
void KeepOnScreen(HWND hwnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  const RECT& area = monitor.rcWork;
  RECT rect;
  GetWindowRect(hwnd, &rect);
  const LONG left = std::max(area.left, std::min(rect.left, area.right - (rect.right - rect.left)));
  const LONG top = std::max(area.top, std::min(rect.top, area.bottom - (rect.bottom - rect.top)));
  if (left != rect.left || top != rect.top) {
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Places the window of a form so that its client area has the size set, below its menu bar.
void FitFormToClient(TControl::Handle& handle) {
  HWND hwnd = handle.hwnd;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
  RECT rect{0, 0, Scale(handle.clientWidth), Scale(handle.clientHeight)};
  AdjustWindowRectEx(&rect, style, handle.menu != nullptr, exStyle);
  SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that takes more than one line: grow by what the client area lacks.
  RECT client;
  GetClientRect(hwnd, &client);
  const int missing = Scale(handle.clientHeight) - (client.bottom - client.top);
  if (missing != 0) {
    SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top + missing,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

}  // namespace win32

// ---- TForm

namespace {

std::unique_ptr<TControl::Handle> NewForm(const char* name, TForm* owner) {
  RegisterClasses();
  auto handle = std::make_unique<TControl::Handle>();
  handle->kind = Kind::Form;
  handle->name = name;
  handle->sequence = ++gSequence;
  handle->hfont = MakeFont(handle->font);
  // A single fixed border; the title bar has the system menu, a minimise and a maximise button.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CLIPCHILDREN;
  handle->hwnd =
      CreateWindowExA(WS_EX_CONTROLPARENT, kFormClass, "", style, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                      owner != nullptr ? owner->GetHandle().hwnd : nullptr, nullptr, Instance(), handle.get());
  if (handle->hwnd == nullptr) throw std::bad_alloc();
  gForms.push_back(handle.get());
  return handle;
}

}  // namespace

TForm::TForm(const char* name) : TWinControl(NewForm(name, nullptr)) { GetHandle().form = this; }

TForm::TForm(const char* name, TForm& owner) : TWinControl(NewForm(name, &owner)), FOwner(&owner) {
  GetHandle().form = this;
  owner.FOwned.push_back(this);
}

void TForm::SetCaption(std::string caption) { SetWindowTextA(GetHandle().hwnd, caption.c_str()); }

void TForm::SetPosition(int left, int top) {
  Handle& handle = GetHandle();
  handle.left = left;
  handle.top = top;
  handle.placed = true;
  SetWindowPos(handle.hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::SetClientSize(int width, int height) {
  Handle& handle = GetHandle();
  handle.clientWidth = width;
  handle.clientHeight = height;
  handle.width = width;
  handle.height = height;
  FitFormToClient(handle);
}

void TForm::SetFormStyle(TFormStyle style) {
  Handle& handle = GetHandle();
  handle.stayOnTop = style == fsStayOnTop;
  SetStayOnTop(handle.hwnd, handle.stayOnTop);
}

void TForm::SetIcon(TXpm picture) {
  Handle& handle = GetHandle();
  const xpm::Picture read = xpm::Read(picture);
  HICON big = MakeIcon(read);
  HICON small = MakeIcon(xpm::ScaledSquare(read, GetSystemMetrics(SM_CXSMICON)));
  SendMessageA(handle.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  SendMessageA(handle.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  if (handle.iconBig != nullptr) DestroyIcon(handle.iconBig);
  if (handle.iconSmall != nullptr) DestroyIcon(handle.iconSmall);
  handle.iconBig = big;
  handle.iconSmall = small;
}

void TForm::SetFormFont(const TFont& font) {
  Handle& handle = GetHandle();
  HFONT made = MakeFont(font);
  if (made == nullptr) return;
  HFONT old = handle.hfont;
  handle.hfont = made;
  handle.font = font;
  for (Handle* member : handle.members) {
    if (!member->ownFont) ApplyFont(*member);
  }
  if (old != nullptr) DeleteObject(old);
}

void TForm::Show() {
  Handle& handle = GetHandle();
  HWND hwnd = handle.hwnd;
  if (!handle.fitted) {
    handle.fitted = true;
    FitLayout(handle);
  }
  FitFormToClient(handle);
  if (FPosition == poScreenCenter) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    SetWindowPos(hwnd, nullptr, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2),
                 std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  KeepOnScreen(hwnd);
  // The main window shows as the starting shell asks: normal, maximised or minimised.
  ShowWindow(hwnd, gShowingMainForm ? SW_SHOWDEFAULT : SW_SHOW);
  if (handle.stayOnTop) SetStayOnTop(hwnd, true);
  UpdateWindow(hwnd);
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(hwnd, focus)) {
    if (GetActiveWindow() == hwnd) FocusFirst(hwnd);
  }
}

int TForm::ShowModal() {
  Handle& handle = GetHandle();
  HWND hwnd = handle.hwnd;
  HWND before = GetActiveWindow();
  FModalResult = mrNone;
  // Every other window of the program takes no input meanwhile.
  std::vector<HWND> disabled;
  EnumThreadWindows(GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&disabled));
  std::erase(disabled, hwnd);
  for (HWND window : disabled) EnableWindow(window, FALSE);
  handle.modal = true;
  handle.lastFocus = nullptr;
  Show();
  SetActiveWindow(hwnd);
  SetForegroundWindow(hwnd);
  if (GetFocus() == nullptr || !IsChild(hwnd, GetFocus())) FocusFirst(hwnd);
  while (FModalResult == mrNone) {
    if (!win32::HandleMessage()) break;  // the program is ending
  }
  handle.modal = false;
  if (FModalResult == mrNone) FModalResult = mrCancel;
  // The others first, so that activation can go back to them.
  for (HWND window : disabled) {
    if (IsWindow(window)) EnableWindow(window, TRUE);
  }
  ShowWindow(hwnd, SW_HIDE);
  if (before != nullptr && before != hwnd && IsWindow(before)) SetActiveWindow(before);
  return FModalResult;
}

void TForm::SetModalResult(int result) {
  FModalResult = result;
  if (result != mrNone && GetHandle().modal) PostMessageA(GetHandle().hwnd, WM_NULL, 0, 0);
}

void TForm::Close() { SendMessageA(GetHandle().hwnd, WM_CLOSE, 0, 0); }

void TForm::PaintNow() {
  // Paints what is invalid now, dispatching nothing: no input reaches the window meanwhile.
  RedrawWindow(GetHandle().hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void TForm::AcceptDrops(bool accept) { DragAcceptFiles(GetHandle().hwnd, accept ? TRUE : FALSE); }

}  // namespace quenlow::forms
