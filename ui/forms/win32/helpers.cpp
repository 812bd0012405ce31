// The Win32 implementation's shared helpers: the screen's density, fonts and colours, the
// framework's window classes, the making of controls and icons, the message loop's step, and what
// a form and its boxes do with the messages of their controls.
#include "ui/forms/win32/private.h"

#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>
#include <utility>

#include "encoding/encoding.h"

namespace quenlow::forms::win32 {

BOOL(WINAPI* GetOpenFileNameHook)(OPENFILENAMEW*) = &GetOpenFileNameW;
HINSTANCE(WINAPI* ShellExecuteHook)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) = &ShellExecuteA;

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

int gDpi = 96;
int gSequence = 0;
UINT gNextMenuId = 100;                   // clear of IDOK and IDCANCEL, which the dialog keys send
int gNextControlId = 1000;
std::unordered_map<UINT, TMenuItem*> gMenuItems;
std::vector<TControl::Handle*> gForms;    // the handles of the forms that exist

int Scale(int length) { return MulDiv(length, gDpi, 96); }
// Back from screen pixels to 96 dpi, rounding up so that a text keeps the room it needs.
int Unscale(int pixels) { return (pixels * 96 + gDpi - 1) / gDpi; }

TControl::Handle* HandleOf(HWND hwnd) {
  return hwnd != nullptr ? static_cast<TControl::Handle*>(GetPropA(hwnd, kHandleProperty)) : nullptr;
}

bool IsFormWindow(HWND hwnd) {
  const TControl::Handle* handle = HandleOf(hwnd);
  return handle != nullptr && handle->kind == Kind::Form;
}

COLORREF ColorOf(TColor color) {
  return color == clWindowText ? GetSysColor(COLOR_WINDOWTEXT) : static_cast<COLORREF>(color);
}

HFONT MakeFont(const TFont& font) {
  return CreateFontA(-Scale(font.Height), 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic ? TRUE : FALSE,
                     font.Underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, font.Name.c_str());
}

// The font a control shows: its own, else its form's.
HFONT EffectiveFont(const TControl::Handle& handle) {
  if (handle.ownFont && handle.hfont != nullptr) return handle.hfont;
  if (handle.form != nullptr) return handle.form->GetHandle().hfont;
  return nullptr;
}

const TFont* EffectiveFontSpec(const TControl::Handle& handle) {
  if (handle.ownFont) return &handle.font;
  if (handle.form != nullptr) return &handle.form->GetHandle().font;
  return nullptr;
}

void ApplyFont(TControl::Handle& handle) {
  HFONT font = EffectiveFont(handle);
  if (handle.hwnd != nullptr) SendMessageA(handle.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (handle.frame != nullptr) SendMessageA(handle.frame, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (handle.kind == Kind::ListBox && handle.hwnd != nullptr) {
    // A new font resets the row height.
    SendMessageA(handle.hwnd, LB_SETITEMHEIGHT, 0, Scale(handle.itemHeight));
  }
  if (handle.fit) handle.fit();
}

void PlaceWindow(const TControl::Handle& handle) {
  if (handle.hwnd == nullptr || handle.kind == Kind::Form) return;
  MoveWindow(handle.hwnd, Scale(handle.left), Scale(handle.top), Scale(handle.width), Scale(handle.height), TRUE);
  if (handle.frame != nullptr) MoveWindow(handle.frame, 0, 0, Scale(handle.width), Scale(handle.height), TRUE);
}

// Puts the controls on "parent" in their tab order: the windows' order among their siblings, which
// the keyboard's focus follows. A group box's frame stays behind all of them.
void OrderChildren(TControl::Handle& parent) {
  std::vector<TControl::Handle*> order = parent.children;
  const auto rank = [](const TControl::Handle* h) { return h->tabOrder >= 0 ? h->tabOrder : INT_MAX; };
  std::stable_sort(order.begin(), order.end(), [&rank](const TControl::Handle* a, const TControl::Handle* b) {
    return rank(a) != rank(b) ? rank(a) < rank(b) : a->sequence < b->sequence;
  });
  HWND after = HWND_TOP;
  for (TControl::Handle* child : order) {
    if (child->hwnd == nullptr) continue;
    SetWindowPos(child->hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = child->hwnd;
  }
  if (parent.frame != nullptr) {
    SetWindowPos(parent.frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}


void FocusFirst(HWND window) {
  HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
  if (first != nullptr && IsWindowEnabled(first) && IsWindowVisible(first)) SetFocus(first);
}

void ClickButton(TControl::Handle& handle) {
  if (handle.click) handle.click();
}

// What a form and the framework's boxes do with the messages of the controls on them: colours of
// the static ones and clicks of the buttons. True when "message" was one of them.
bool ChildMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      auto* dc = reinterpret_cast<HDC>(wParam);
      const TControl::Handle* child = HandleOf(reinterpret_cast<HWND>(lParam));
      if (child == nullptr) return false;
      const TFont* font = EffectiveFontSpec(*child);
      SetTextColor(dc, ColorOf(font != nullptr ? font->Color : clWindowText));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      result = reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      return true;
    }
    case WM_COMMAND: {
      TControl::Handle* child = HandleOf(reinterpret_cast<HWND>(lParam));
      if (child == nullptr || child->kind != Kind::Button || HIWORD(wParam) != BN_CLICKED) return false;
      ClickButton(*child);
      result = 0;
      return true;
    }
    default:
      return false;
  }
}







void RegisterClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXA form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = &FormProc;
  form.hInstance = Instance();
  form.hCursor = LoadCursor(nullptr, IDC_ARROW);
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = kFormClass;
  RegisterClassExA(&form);

  WNDCLASSEXA box = form;
  box.lpfnWndProc = &BoxProc;
  box.lpszClassName = kBoxClass;
  RegisterClassExA(&box);

  WNDCLASSEXA image = form;
  image.lpfnWndProc = &ImageProc;
  image.lpszClassName = kImageClass;
  RegisterClassExA(&image);

  HDC screen = GetDC(nullptr);
  gDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (gDpi <= 0) gDpi = 96;
}





// A new control of kind "kind" on "parent": a window of "windowClass" with "style", shown, in the
// form's font, after the controls created before it in the tab order.
std::unique_ptr<TControl::Handle> NewControl(Kind kind, TWinControl& parent, const char* name, const char* windowClass,
                                             DWORD style, DWORD exStyle) {
  RegisterClasses();
  auto handle = std::make_unique<TControl::Handle>();
  TControl::Handle& up = parent.GetHandle();
  handle->kind = kind;
  handle->name = name;
  handle->parent = &up;
  handle->form = up.form;
  handle->sequence = ++gSequence;
  const bool own = windowClass == kBoxClass || windowClass == kImageClass;
  // A label is a Unicode window, so that a path outside the ANSI code page shows whole.
  handle->hwnd = kind == Kind::Label
                     ? CreateWindowExW(exStyle, Wide(windowClass).c_str(), L"",
                                       style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, up.hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextControlId++)), Instance(),
                                       own ? handle.get() : nullptr)
                     : CreateWindowExA(exStyle, windowClass, "", style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                                       0, 0, 0, up.hwnd,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextControlId++)), Instance(),
                                       own ? handle.get() : nullptr);
  if (handle->hwnd == nullptr) throw std::bad_alloc();
  if (!own) {
    SetPropA(handle->hwnd, kHandleProperty, handle.get());
    SetWindowSubclass(handle->hwnd, &ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(handle.get()));
  }
  up.children.push_back(handle.get());
  if (handle->form != nullptr) handle->form->GetHandle().members.push_back(handle.get());
  ApplyFont(*handle);
  OrderChildren(up);
  return handle;
}

// A colour bitmap with its mask made from "picture": an icon of the picture's size.
HICON MakeIcon(const xpm::Picture& picture) {
  if (picture.Pixels.empty()) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = picture.Width;
  header.bV5Height = -picture.Height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  std::copy(picture.Pixels.begin(), picture.Pixels.end(), static_cast<std::uint32_t*>(bits));
  // The mask: set where the picture is transparent, one bit a pixel, rows of whole words.
  const int stride = ((picture.Width + 15) / 16) * 2;
  std::vector<BYTE> maskBits(static_cast<std::size_t>(stride * picture.Height), 0);
  for (int y = 0; y < picture.Height; ++y) {
    for (int x = 0; x < picture.Width; ++x) {
      if ((picture.Pixels[static_cast<std::size_t>(y * picture.Width + x)] >> 24) == 0) {
        maskBits[static_cast<std::size_t>(y * stride + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP mask = CreateBitmap(picture.Width, picture.Height, 1, 1, maskBits.data());
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}






// Set while Run shows the main form for the first time.
bool gShowingMainForm = false;

int MenuPosition(HMENU menu, UINT id) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID;
    if (GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info) && info.wID == id) return i;
  }
  return -1;
}

std::string HomeFolder() {
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, path))) return Utf8(path);
  return {};
}

std::wstring Wide(std::string_view text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const UINT codePage = IsValidUtf8(text) ? CP_UTF8 : CP_ACP;
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

// The owner of a message box: the program's active window, else a visible form of it.
HWND OwnerForBox() {
  HWND active = GetActiveWindow();
  if (active != nullptr) return active;
  for (const TControl::Handle* form : gForms) {
    if (form->hwnd != nullptr && IsWindowVisible(form->hwnd)) return form->hwnd;
  }
  return nullptr;
}

// Adds "window" to the list at "list" when it is shown and takes input.
BOOL CALLBACK CollectEnabled(HWND window, LPARAM list) {
  if (IsWindowVisible(window) && IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

bool HandleMessage() {
  MSG message;
  const BOOL got = GetMessageA(&message, nullptr, 0, 0);
  if (got == 0) {
    PostQuitMessage(static_cast<int>(message.wParam));
    return false;
  }
  if (got == -1) return false;
  // Tab, Shift+Tab, Enter and Esc move and click as in a dialog.
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && IsFormWindow(root) && IsDialogMessageA(root, &message)) return true;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

int Scaled(int length) { return Scale(length); }

TMenuItem* MenuItemOf(UINT id) {
  const auto found = gMenuItems.find(id);
  return found != gMenuItems.end() ? found->second : nullptr;
}

}  // namespace quenlow::forms::win32
