// The controls of the Win32 implementation: labels, buttons, panels, pictures, memos, list boxes,
// group boxes, progress bars and bevels, each a window of the platform's own class or of the
// framework's, with the window procedures of the framework's classes and of the subclassed controls.
#include "ui/forms/win32/private.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ui/forms/fit.h"
#include "ui/forms/win32/xpm.h"

namespace quenlow::forms {

using namespace win32;

namespace win32 {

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

namespace {

// The row of the list box "list" under "point" (client coordinates), or -1.
int RowAt(HWND list, POINT point) {
  const LRESULT hit = SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  if (hit == LB_ERR || HIWORD(hit) != 0) return -1;  // outside the rows
  return static_cast<int>(LOWORD(hit));
}

// Whether the text of row "row" is cut at the list box's edge.
bool RowIsCut(HWND list, int row, const std::string& text) {
  RECT client;
  GetClientRect(list, &client);
  HDC dc = GetDC(list);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, before);
  ReleaseDC(list, dc);
  RECT rect{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  // The list box draws a row's text a couple of pixels in from the row's left edge.
  return rect.left + Scale(2) + size.cx > client.right;
}

// The room a tool tip keeps around its text, at 96 dpi.
constexpr int kTipMargins = 12;

// "text" as the tool tip "tip" shows it in lines no wider than "width" pixels, joined by CR LF. A
// line never ends inside a double-byte character of the ANSI code page.
std::string TipLines(HWND tip, const std::string& text, int width) {
  std::vector<bool> lead(text.size(), false);
  for (const char* c = text.c_str(); *c != '\0';) {
    const char* next = CharNextA(c);
    if (next - c > 1) lead[static_cast<std::size_t>(c - text.c_str())] = true;
    c = next;
  }
  HDC dc = GetDC(tip);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(tip, WM_GETFONT, 0, 0)));
  const std::vector<int> lengths = LineLengths(
      static_cast<int>(text.size()), width,
      [&](int from, int count) {
        SIZE size{};
        GetTextExtentPoint32A(dc, text.c_str() + from, count, &size);
        return static_cast<int>(size.cx);
      },
      [&](int i) {
        const auto at = static_cast<std::size_t>(i);
        return lead[at] ? U'\0' : static_cast<char32_t>(static_cast<unsigned char>(text[at]));
      });
  SelectObject(dc, before);
  ReleaseDC(tip, dc);
  std::string lines;
  std::size_t at = 0;
  for (const int length : lengths) {
    if (at > 0) lines += "\r\n";
    lines.append(text, at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
  }
  return lines;
}

TTTOOLINFOA RowTool(const TControl::Handle& handle) {
  TTTOOLINFOA tool{};
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = handle.hwnd;
  tool.uId = 1;
  return tool;
}

void HideRowTip(TControl::Handle& handle) {
  handle.tipRow = -1;
  if (handle.rowTip == nullptr) return;
  TTTOOLINFOA tool = RowTool(handle);
  SendMessageA(handle.rowTip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

// Shows the whole text of the row under "point" over the row, where the list cuts it; hides the tip
// elsewhere.
void ShowRowTip(TControl::Handle& handle, POINT point) {
  HWND list = handle.hwnd;
  const int row = RowAt(list, point);
  if (row == handle.tipRow) return;
  const auto& box = *static_cast<const TListBox*>(handle.control);
  if (row < 0 || row >= box.Count() || !RowIsCut(list, row, box.Item(row))) {
    HideRowTip(handle);
    return;
  }
  TTTOOLINFOA tool = RowTool(handle);
  if (handle.rowTip == nullptr) {
    handle.rowTip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetAncestor(list, GA_ROOT),
                                    nullptr, Instance(), nullptr);
    if (handle.rowTip == nullptr) return;
    tool.lpszText = const_cast<char*>("");
    SendMessageA(handle.rowTip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
  }
  RECT rect{};
  SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  POINT at{rect.left, rect.top};
  ClientToScreen(list, &at);
  // A name wider than the room from the row to the screen's edge is broken into lines there.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  RECT client;
  GetClientRect(list, &client);
  int width = client.right;
  if (GetMonitorInfoA(MonitorFromWindow(list, MONITOR_DEFAULTTONEAREST), &monitor)) {
    width = std::max(width, static_cast<int>(monitor.rcWork.right - at.x));
  }
  handle.tipRow = row;
  handle.tipText = TipLines(handle.rowTip, box.Item(row), width - Scale(kTipMargins));
  tool.lpszText = handle.tipText.data();
  SendMessageA(handle.rowTip, TTM_SETMAXTIPWIDTH, 0, width);
  SendMessageA(handle.rowTip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageA(handle.rowTip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageA(handle.rowTip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  // Told when the mouse leaves the list, to hide the tip.
  TRACKMOUSEEVENT leave{sizeof leave, TME_LEAVE, list, 0};
  TrackMouseEvent(&leave);
}

}  // namespace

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
    case WM_MOUSEMOVE:
      if (handle->kind == Kind::ListBox) {
        ShowRowTip(*handle, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
      }
      break;
    case WM_MOUSELEAVE:
      if (handle->kind == Kind::ListBox) HideRowTip(*handle);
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
      if (handle->rowTip != nullptr) DestroyWindow(handle->rowTip);
      handle->rowTip = nullptr;
      handle->hwnd = nullptr;
      RemovePropA(hwnd, kHandleProperty);
      RemoveWindowSubclass(hwnd, &ControlProc, kSubclassId);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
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
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  HDC dc = GetDC(hwnd);
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  SIZE size{0, metrics.tmHeight};
  if (!text.empty()) {
    RECT rect{0, 0, wrapWidth, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
              DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    size = {rect.right - rect.left, rect.bottom - rect.top};
    if (wrapWidth == 0) {
      ABC last{};
      const auto glyph = static_cast<UINT>(text.back());
      if (GetCharABCWidthsW(dc, glyph, glyph, &last) && last.abcC < 0) size.cx -= last.abcC;
      // And the pixel that a smoothed glyph's edge reaches into past its advance.
      size.cx += metrics.tmOverhang + 1;
    }
  }
  SelectObject(dc, before);
  ReleaseDC(hwnd, dc);
  return size;
}

int LabelRoom(const TControl::Handle& label) {
  const TControl::Handle* parent = label.parent;
  if (parent == nullptr) return label.form != nullptr ? label.form->GetHandle().clientWidth : 0;
  return parent->kind == Kind::Form ? parent->clientWidth : parent->width - kFramedMargin;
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
    : TControl(NewControl(Kind::Label, parent, name, "STATIC",
                          SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS | SS_NOPREFIX | SS_NOTIFY)) {
  GetHandle().fit = [this] { AdjustSize(); };
  AdjustSize();
}

void TCustomLabel::SetCaption(std::string caption) {
  FCaption = std::move(caption);
  SetWindowTextW(GetHandle().hwnd, Wide(FCaption).c_str());
  AdjustSize();
}

void TCustomLabel::SetAutoSize(bool autoSize) {
  FAutoSize = autoSize;
  AdjustSize();
}

void TCustomLabel::SetWordWrap(bool wordWrap) {
  HWND hwnd = GetHandle().hwnd;
  auto style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
  // One line that does not fit ends in an ellipsis.
  style = (style & ~static_cast<DWORD>(SS_TYPEMASK | SS_ENDELLIPSIS)) | (wordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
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
  // Never past its parent's edge: a longer line ends in an ellipsis there. The edge holds in
  // screen pixels too, where the label's place and width are rounded one by one.
  const int room = LabelRoom(handle);
  if (!wrap && room > handle.left) {
    width = std::min(width, room - handle.left);
    while (width > 1 && Scale(handle.left) + Scale(width) > Scale(room)) --width;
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
  HideRowTip(GetHandle());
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

}  // namespace quenlow::forms
