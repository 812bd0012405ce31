// The window framework on the Win32 API.
//
// Every control is a window of the platform's own kind: STATIC for labels, the bevel and static
// texts, BUTTON for push buttons and the frame of a group box, LISTBOX, EDIT for the memo and
// msctls_progress32. Panels and group boxes are windows of the framework's own class that hold
// their controls; images are drawn by a class of their own. Texts go to the ANSI ("A") functions as
// they are, so the system decodes them in its own code page. Sizes and positions are kept at 96 dpi
// and scaled to the screen's pixels per inch when they reach a window.
#include "ui/forms/win32/handles.h"  // first: windows.h before the other system headers

#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <new>
#include <unordered_map>
#include <utility>

#include "ui/forms/fit.h"
#include "ui/forms/report.h"
#include "ui/forms/win32/xpm.h"

namespace quenlow::forms {

TApplication* Application = nullptr;

namespace win32 {
BOOL(WINAPI* GetOpenFileNameHook)(OPENFILENAMEA*) = &GetOpenFileNameA;
HINSTANCE(WINAPI* ShellExecuteHook)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) = &ShellExecuteA;
}  // namespace win32

namespace {

constexpr char kFormClass[] = "QuenlowForm";
constexpr char kBoxClass[] = "QuenlowBox";      // panels and group boxes
constexpr char kImageClass[] = "QuenlowImage";
constexpr char kHandleProperty[] = "QuenlowHandle";
constexpr UINT_PTR kSubclassId = 1;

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

void Paint3dFrame(HDC dc, RECT& rect, TBevelCut cut) {
  if (cut == bvNone) return;
  DrawEdge(dc, &rect, cut == bvLowered ? BDR_SUNKENOUTER : BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetPropA(hwnd, kHandleProperty, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  }
  TControl::Handle* handle = HandleOf(hwnd);
  LRESULT result = 0;
  if (handle != nullptr && ChildMessage(message, wParam, lParam, result)) return result;
  switch (message) {
    case WM_PAINT:
      if (handle != nullptr && handle->kind == Kind::Panel) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(hwnd, &paint);
        RECT rect;
        GetClientRect(hwnd, &rect);
        Paint3dFrame(dc, rect, handle->bevelOuter);
        Paint3dFrame(dc, rect, handle->bevelInner);
        EndPaint(hwnd, &paint);
        return 0;
      }
      break;
    case WM_CLOSE:
      return 0;  // a box is no window of its own that could close; DefWindowProc would destroy it
    case WM_NCDESTROY:
      if (handle != nullptr) handle->hwnd = nullptr;
      RemovePropA(hwnd, kHandleProperty);
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ImageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetPropA(hwnd, kHandleProperty, reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
  }
  TControl::Handle* handle = HandleOf(hwnd);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (handle != nullptr && !handle->pixels.empty()) {
        // Transparent pixels show the button face behind the picture.
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        std::vector<std::uint32_t> shown(handle->pixels);
        for (std::uint32_t& pixel : shown) {
          if ((pixel >> 24) == 0) pixel = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
        }
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = handle->pictureWidth;
        info.bmiHeader.biHeight = -handle->pictureHeight;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // At its own size at 96 dpi, grown with the layout on denser screens (each source pixel a
        // block of pixels: the pixel art keeps its hard edges).
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, 0, 0, Scale(handle->pictureWidth), Scale(handle->pictureHeight), 0, 0, handle->pictureWidth,
                      handle->pictureHeight, shown.data(), &info, DIB_RGB_COLORS, SRCCOPY);
      }
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_NCDESTROY:
      if (handle != nullptr) handle->hwnd = nullptr;
      RemovePropA(hwnd, kHandleProperty);
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The platform's controls, subclassed for what they do not do by themselves: the hand pointer,
// the click of a link label, Tab out of the memo.
LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR /*id*/,
                             DWORD_PTR data) {
  auto* handle = reinterpret_cast<TControl::Handle*>(data);
  switch (message) {
    case WM_SETCURSOR:
      if (handle->handCursor && LOWORD(lParam) == HTCLIENT) {
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (handle->clicks) {
        handle->pressed = true;
        SetCapture(hwnd);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (handle->clicks) {
        const bool pressed = handle->pressed;
        handle->pressed = false;
        if (GetCapture() == hwnd) ReleaseCapture();
        RECT client;
        GetClientRect(hwnd, &client);
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (pressed && PtInRect(&client, point) && Application != nullptr) {
          auto* label = static_cast<TRxLabel*>(handle->control);
          Application->Dispatch(label->OnClick, label);
        }
        return 0;
      }
      break;
    case WM_CAPTURECHANGED:
      handle->pressed = false;
      break;
    case WM_KEYDOWN:
    case WM_CHAR:
      // Esc in the memo: the multi-line edit control would send WM_CLOSE to the window it is on.
      // Neither the memo nor its window does anything with it.
      if (handle->kind == Kind::Memo && wParam == (message == WM_KEYDOWN ? VK_ESCAPE : 0x1B)) return 0;
      break;
    case WM_GETDLGCODE:
      if (handle->kind == Kind::Memo) {
        // Enter makes a new line; Tab moves the focus on.
        LRESULT code = DefSubclassProc(hwnd, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB) {
          code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_WANTMESSAGE);
        }
        return code;
      }
      break;
    case WM_NCDESTROY:
      handle->hwnd = nullptr;
      RemovePropA(hwnd, kHandleProperty);
      RemoveWindowSubclass(hwnd, &ControlProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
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
      const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::string path(DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
        path.resize(DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size())));
        files.push_back(std::move(path));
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

bool IsWrapped(const TControl::Handle& label) {
  return (static_cast<DWORD>(GetWindowLongPtrA(label.hwnd, GWL_STYLE)) & SS_TYPEMASK) == SS_LEFT;
}

// The room, in screen pixels, that the caption of "label" takes in its font: on one line, or broken
// into lines "wrapWidth" pixels wide. On one line, the width includes what the last glyph reaches
// past its advance (the hook of an 'f', a smoothed edge), which the control draws and would
// otherwise cut off.
SIZE LabelText(const TControl::Handle& label, int wrapWidth) {
  HWND hwnd = label.hwnd;
  const int length = GetWindowTextLengthA(hwnd);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
  HDC dc = GetDC(hwnd);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SIZE size{0, metrics.tmHeight};
  if (!text.empty()) {
    RECT rect{0, 0, wrapWidth, 0};
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    size = {rect.right - rect.left, rect.bottom - rect.top};
    if (wrapWidth == 0) {
      ABC last{};
      const auto glyph = static_cast<UINT>(static_cast<unsigned char>(text.back()));
      if (GetCharABCWidthsA(dc, glyph, glyph, &last) && last.abcC < 0) size.cx -= last.abcC;
      // And the pixel that a smoothed glyph's edge reaches into past its advance.
      size.cx += metrics.tmOverhang + 1;
    }
  }
  SelectObject(dc, before);
  ReleaseDC(hwnd, dc);
  return size;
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
    const TControl::Handle* parent = member->parent;
    const bool onForm = parent == nullptr || parent->kind == Kind::Form;
    const int room = onForm ? form.clientWidth : parent->width - kFramedMargin;
    captions.push_back({member, IsWrapped(*member), LabelText(*member, 0).cx, room});
  }
  const auto fits = [&captions](double factor) {
    for (const Caption& c : captions) {
      const TControl::Handle& h = *c.label;
      if (h.autoSize) {
        if (ScaledLength(h.left, factor) + h.width > ScaledLength(c.room, factor)) return false;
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

// A new control of kind "kind" on "parent": a window of "windowClass" with "style", shown, in the
// form's font, after the controls created before it in the tab order.
std::unique_ptr<TControl::Handle> NewControl(Kind kind, TWinControl& parent, const char* name, const char* windowClass,
                                             DWORD style, DWORD exStyle = 0) {
  RegisterClasses();
  auto handle = std::make_unique<TControl::Handle>();
  TControl::Handle& up = parent.GetHandle();
  handle->kind = kind;
  handle->name = name;
  handle->parent = &up;
  handle->form = up.form;
  handle->sequence = ++gSequence;
  const bool own = windowClass == kBoxClass || windowClass == kImageClass;
  handle->hwnd = CreateWindowExA(exStyle, windowClass, "", style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                 up.hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextControlId++)), Instance(),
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
  char path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, 0, path))) return path;
  return {};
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

// Set while Run shows the main form for the first time.
bool gShowingMainForm = false;

}  // namespace

namespace win32 {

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

}  // namespace win32

// ---- TControl

TControl::TControl(std::unique_ptr<Handle> handle) : FHandle(std::move(handle)) {
  FHandle->control = this;
}

TControl::~TControl() {
  Handle& handle = *FHandle;
  if (handle.kind == Kind::Form) std::erase(gForms, &handle);
  if (handle.parent != nullptr) std::erase(handle.parent->children, &handle);
  if (handle.form != nullptr && handle.kind != Kind::Form) std::erase(handle.form->GetHandle().members, &handle);
  for (Handle* child : handle.children) child->parent = nullptr;
  if (handle.form != nullptr && !handle.hint.empty()) {
    HWND tooltip = handle.form->GetHandle().tooltip;
    if (tooltip != nullptr && handle.hwnd != nullptr) {
      TTTOOLINFOA tool{};
      tool.cbSize = TTTOOLINFOA_V2_SIZE;
      tool.hwnd = handle.form->GetHandle().hwnd;
      tool.uId = reinterpret_cast<UINT_PTR>(handle.hwnd);
      SendMessageA(tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }
  if (handle.hwnd != nullptr) DestroyWindow(handle.hwnd);
  if (handle.hfont != nullptr) DeleteObject(handle.hfont);
  if (handle.iconBig != nullptr) DestroyIcon(handle.iconBig);
  if (handle.iconSmall != nullptr) DestroyIcon(handle.iconSmall);
}

void TControl::SetBounds(int left, int top, int width, int height) {
  FHandle->left = left;
  FHandle->top = top;
  FHandle->width = width;
  FHandle->height = height;
  PlaceWindow(*FHandle);
}

void TControl::SetFont(const TFont& font) {
  Handle& handle = *FHandle;
  HFONT made = MakeFont(font);
  if (made == nullptr) return;
  if (handle.hfont != nullptr) DeleteObject(handle.hfont);
  handle.hfont = made;
  handle.font = font;
  handle.ownFont = true;
  ApplyFont(handle);
}

void TControl::SetCursor(TCursor cursor) { FHandle->handCursor = cursor == crHandPoint; }

void TControl::SetHint(std::string hint) {
  Handle& handle = *FHandle;
  handle.hint = std::move(hint);
  if (handle.form == nullptr || handle.hwnd == nullptr) return;
  Handle& form = handle.form->GetHandle();
  if (form.tooltip == nullptr) {
    form.tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form.hwnd, nullptr,
                                   Instance(), nullptr);
    if (form.tooltip == nullptr) return;
  }
  TTTOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = form.hwnd;
  tool.uId = reinterpret_cast<UINT_PTR>(handle.hwnd);
  tool.lpszText = handle.hint.data();
  SendMessageA(form.tooltip, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  if (!handle.hint.empty()) SendMessageA(form.tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void TControl::SetTabOrder(int order) {
  FHandle->tabOrder = order;
  if (FHandle->parent != nullptr) OrderChildren(*FHandle->parent);
}

// ---- TCustomLabel

TCustomLabel::TCustomLabel(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::Label, parent, name, "STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY)) {
  GetHandle().fit = [this] { AdjustSize(); };
  AdjustSize();
}

void TCustomLabel::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  SetWindowTextA(GetHandle().hwnd, FCaption.c_str());
  AdjustSize();
}

void TCustomLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustSize();
}

void TCustomLabel::SetWordWrap(bool wordWrap) {
  HWND hwnd = GetHandle().hwnd;
  auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  style = (style & ~static_cast<DWORD>(SS_TYPEMASK)) | (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
  SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
  InvalidateRect(hwnd, nullptr, TRUE);
  AdjustSize();
}

void TCustomLabel::AdjustSize() {
  Handle& handle = GetHandle();
  handle.autoSize = FAutoSize;
  if (!FAutoSize) return;
  const bool wrap = IsWrapped(handle);
  int width = 3;  // an empty caption keeps the height of one line and a sliver of width
  int height = Unscale(LabelText(handle, 0).cy);
  if (!FCaption.empty()) {
    const SIZE text = LabelText(handle, wrap ? Scale(handle.width) : 0);
    width = wrap ? handle.width : Unscale(text.cx);
    height = Unscale(text.cy);
  }
  handle.width = width;
  handle.height = height;
  PlaceWindow(handle);
}

// ---- TRxLabel

TRxLabel::TRxLabel(TWinControl& parent, const char* name) : TCustomLabel(parent, name) { GetHandle().clicks = true; }

// ---- TButton

TButton::TButton(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::Button, parent, name, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP)) {
  GetHandle().click = [this] {
    if (FModalResult != mrNone && GetHandle().form != nullptr) GetHandle().form->SetModalResult(FModalResult);
  };
}

void TButton::SetCaption(std::string caption) {
  // A single '&' would mark a mnemonic; doubled, it stands for itself.
  std::string shown;
  for (const char c : caption) {
    shown += c;
    if (c == '&') shown += '&';
  }
  SetWindowTextA(GetHandle().hwnd, shown.c_str());
}

// ---- TPanel

TPanel::TPanel(TWinControl& parent, const char* name)
    : TWinControl(NewControl(Kind::Panel, parent, name, kBoxClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT)) {}

void TPanel::SetBevelOuter(TBevelCut cut) {
  GetHandle().bevelOuter = cut;
  InvalidateRect(GetHandle().hwnd, nullptr, TRUE);
}

void TPanel::SetBevelInner(TBevelCut cut) {
  GetHandle().bevelInner = cut;
  InvalidateRect(GetHandle().hwnd, nullptr, TRUE);
}

// ---- TImage

TImage::TImage(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::Image, parent, name, kImageClass, 0)) {}

void TImage::SetPicture(TXpm picture) {
  const xpm::Picture read = xpm::Read(picture);
  Handle& handle = GetHandle();
  handle.pixels = read.Pixels;
  handle.pictureWidth = read.Width;
  handle.pictureHeight = read.Height;
  InvalidateRect(handle.hwnd, nullptr, TRUE);
}

// ---- TMemo

namespace {

DWORD MemoStyle(const TControl::Handle& handle) {
  return ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_TABSTOP | (handle.wordWrap ? 0 : ES_AUTOHSCROLL) |
         (handle.scrollVertical ? WS_VSCROLL : 0);
}

// An edit control reads its wrapping and scroll bars when it is made: a new one takes the old one's
// place, text, font and place in the tab order.
void RemakeMemo(TControl::Handle& handle) {
  HWND old = handle.hwnd;
  const int length = GetWindowTextLengthA(old);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetWindowTextA(old, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  const auto id = GetWindowLongPtrA(old, GWLP_ID);
  HWND parent = GetParent(old);
  DestroyWindow(old);
  handle.hwnd =
      CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", MemoStyle(handle) | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                      0, 0, parent, reinterpret_cast<HMENU>(id), Instance(), nullptr);
  if (handle.hwnd == nullptr) throw std::bad_alloc();
  SetPropA(handle.hwnd, kHandleProperty, &handle);
  SetWindowSubclass(handle.hwnd, &ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(&handle));
  SetWindowTextA(handle.hwnd, text.c_str());
  ApplyFont(handle);
  PlaceWindow(handle);
  if (handle.parent != nullptr) OrderChildren(*handle.parent);
}

}  // namespace

TMemo::TMemo(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::Memo, parent, name, "EDIT", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_TABSTOP,
                          WS_EX_CLIENTEDGE)) {}

void TMemo::SetText(std::string_view text) {
  // The edit control breaks lines at CR LF only.
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  HWND hwnd = GetHandle().hwnd;
  SetWindowTextA(hwnd, lines.c_str());
  SendMessageA(hwnd, EM_SETSEL, 0, 0);
  SendMessageA(hwnd, EM_SCROLLCARET, 0, 0);
}

void TMemo::SetScrollBars(TScrollStyle scrollBars) {
  GetHandle().scrollVertical = scrollBars == ssVertical;
  RemakeMemo(GetHandle());
}

void TMemo::SetWordWrap(bool wordWrap) {
  if (GetHandle().wordWrap == wordWrap) return;
  GetHandle().wordWrap = wordWrap;
  RemakeMemo(GetHandle());
}

// ---- TListBox

TListBox::TListBox(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::ListBox, parent, name, "LISTBOX",
                          LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE)) {}

const std::string& TListBox::Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }

void TListBox::Clear() {
  FItems.clear();
  ItemsChanged();
}

void TListBox::ItemsChanged() {
  HWND hwnd = GetHandle().hwnd;
  SendMessageA(hwnd, WM_SETREDRAW, FALSE, 0);
  SendMessageA(hwnd, LB_RESETCONTENT, 0, 0);
  for (const std::string& item : FItems) SendMessageA(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
  SendMessageA(hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void TListBox::SetItemIndex(int index) {
  HWND hwnd = GetHandle().hwnd;
  const LRESULT selected = SendMessageA(hwnd, LB_GETCURSEL, 0, 0);
  if (index == (selected == LB_ERR ? -1 : static_cast<int>(selected))) return;
  // A row out of range selects none.
  SendMessageA(hwnd, LB_SETCURSEL, index >= 0 && index < Count() ? static_cast<WPARAM>(index) : static_cast<WPARAM>(-1),
               0);
}

void TListBox::SetItemHeight(int height) {
  GetHandle().itemHeight = height;
  SendMessageA(GetHandle().hwnd, LB_SETITEMHEIGHT, 0, Scale(height));
}

// ---- TGroupBox

TGroupBox::TGroupBox(TWinControl& parent, const char* name)
    : TWinControl(NewControl(Kind::GroupBox, parent, name, kBoxClass, 0, WS_EX_CONTROLPARENT)) {
  Handle& handle = GetHandle();
  handle.frame = CreateWindowExA(0, "BUTTON", "", BS_GROUPBOX | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                                 handle.hwnd, nullptr, Instance(), nullptr);
  ApplyFont(handle);
  PlaceWindow(handle);
}

void TGroupBox::SetCaption(std::string caption) { SetWindowTextA(GetHandle().frame, caption.c_str()); }

// ---- TProgressBar

TProgressBar::TProgressBar(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::ProgressBar, parent, name, PROGRESS_CLASSA, 0)) {
  Show();
}

// The platform's bar shows the range and the position that the framework's rule gives.
void TProgressBar::Show() {
  HWND hwnd = GetHandle().hwnd;
  PBRANGE range{};
  SendMessageA(hwnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  if (range.iLow != FMin || range.iHigh != FMax) SendMessageA(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(FMin), FMax);
  if (SendMessageA(hwnd, PBM_GETPOS, 0, 0) != FPosition) SendMessageA(hwnd, PBM_SETPOS, static_cast<WPARAM>(FPosition), 0);
}

// ---- TBevel

TBevel::TBevel(TWinControl& parent, const char* name)
    : TControl(NewControl(Kind::Bevel, parent, name, "STATIC", SS_SUNKEN)) {}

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

// ---- TOpenDialog

TOpenDialog::TOpenDialog(TForm& owner, const char* name) : FOwner(owner), FName(name) {}

bool TOpenDialog::Execute() {
  // "description|pattern|...": the dialog wants each part ended by NUL, and one NUL more at the end.
  std::string filter = Filter;
  std::replace(filter.begin(), filter.end(), '|', '\0');
  filter.append(2, '\0');

  std::string file = FileName;
  file.resize(std::max<std::size_t>(file.size() + 1, 32768), '\0');
  const std::size_t folderEnd = FileName.find_last_of("\\/:");
  const std::string home = HomeFolder();
  // Without a folder in the name box the dialog starts in the user's home folder.
  const char* initial = folderEnd == std::string::npos ? home.c_str() : nullptr;

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = FOwner.GetHandle().hwnd;
  dialog.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initial;
  dialog.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING |
                 ((Options & ofPathMustExist) != 0 ? OFN_PATHMUSTEXIST : 0) |
                 ((Options & ofFileMustExist) != 0 ? OFN_FILEMUSTEXIST : 0);
  if (!win32::GetOpenFileNameHook(&dialog)) return false;
  FileName = file.c_str();
  return true;
}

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
    MessageBoxA(OwnerForBox(), text.c_str(), FTitle.c_str(), MB_OK | MB_ICONERROR | MB_APPLMODAL);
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
  MessageBoxA(OwnerForBox(), shown.c_str(), title.c_str(), MB_OK | MB_APPLMODAL);
}

}  // namespace quenlow::forms
