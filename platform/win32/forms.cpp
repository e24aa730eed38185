// Forms over Win32 windows: a top-level window per form, scaled from 96 DPI to the form's DPI,
// and the window procedure that serves the form and its controls.
#include <algorithm>

#include "platform/common/second_start.h"
#include "platform/win32/backend.h"
#include "platform/win32/win32_platform.h"

using win32::ControlOfWindow;
using win32::ExStyleOf;
using win32::FlushMemo;
using win32::FormState;
using win32::kFlushMemo;
using win32::LoadIcons;
using win32::Scale;
using win32::StyleOf;
using win32::Wide;
using win32::WindowText;
using Kind = TControl::Impl::Kind;

namespace {

constexpr wchar_t kFormClass[] = L"ClipstockForm";

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

namespace win32 {

ATOM FormClass() {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = win32::Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kFormClass;
    return RegisterClassExW(&wc);
  }();
  return atom;
}

TForm* FormOfWindow(HWND window) {
  if (window == nullptr || GetClassLongPtrW(window, GCW_ATOM) != FormClass()) return nullptr;
  return reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace win32

namespace {

int ColorIndex(TSystemColor color) {
  switch (color) {
    case TSystemColor::clBtnFace: return COLOR_BTNFACE;
    case TSystemColor::clWindow: return COLOR_WINDOW;
    case TSystemColor::clWindowText: return COLOR_WINDOWTEXT;
  }
  return COLOR_BTNFACE;
}

DWORD FormStyleBits(const FormState& s) {
  DWORD style = WS_CLIPCHILDREN;
  switch (s.borderStyle) {
    case TBorderStyle::bsNone: style |= WS_POPUP; break;
    case TBorderStyle::bsSingle:
    case TBorderStyle::bsDialog: style |= WS_CAPTION; break;
    case TBorderStyle::bsSizeable: style |= WS_CAPTION | WS_THICKFRAME; break;
  }
  if (s.borderStyle != TBorderStyle::bsNone && (s.borderIcons & biSystemMenu) != 0) {
    style |= WS_SYSMENU;
    if (s.borderStyle != TBorderStyle::bsDialog) {
      if ((s.borderIcons & biMinimize) != 0) style |= WS_MINIMIZEBOX;
      if ((s.borderIcons & biMaximize) != 0) style |= WS_MAXIMIZEBOX;
    }
  }
  return style;
}

// The outer size of a form whose client area is its designed size at `dpi`.
SIZE WindowSizeAt(HWND window, const FormState& s, UINT dpi) {
  RECT r{0, 0, Scale(s.clientWidth, dpi), Scale(s.clientHeight, dpi)};
  win32::AdjustWindowRectAtDpi(&r, StyleOf(window), ExStyleOf(window), dpi);
  return {r.right - r.left, r.bottom - r.top};
}

void ApplyClientSize(HWND window, const FormState& s) {
  const SIZE size = WindowSizeAt(window, s, s.dpi);
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ApplyFrame(HWND window, const FormState& s) {
  constexpr DWORD kKept = WS_VISIBLE | WS_MINIMIZE | WS_DISABLED;
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>((StyleOf(window) & kKept) | FormStyleBits(s)));
  DWORD ex = ExStyleOf(window) & ~static_cast<DWORD>(WS_EX_DLGMODALFRAME);
  if (s.borderStyle == TBorderStyle::bsDialog) ex |= WS_EX_DLGMODALFRAME;
  SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(ex));
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ApplyClientSize(window, s);
}

void CenterOnMonitor(HWND window) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT frame;
  GetWindowRect(window, &frame);
  const RECT& screen = monitor.rcMonitor;
  const int x = screen.left + ((screen.right - screen.left) - (frame.right - frame.left)) / 2;
  const int y = screen.top + ((screen.bottom - screen.top) - (frame.bottom - frame.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT CreateFormFont(const FormState& s) {
  if (s.fontName.empty()) return nullptr;
  LOGFONTW font{};
  font.lfHeight = Scale(s.font.Height, s.dpi);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = static_cast<BYTE>(s.font.Charset);
  font.lfQuality = DEFAULT_QUALITY;
  const std::wstring face = Wide(s.fontName);
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

void ReplaceFont(FormState& s) {
  HFONT old = s.hfont;
  s.hfont = CreateFormFont(s);
  for (TControl* control : s.controls) control->Native().ApplyFont();
  if (old != nullptr) DeleteObject(old);
}

}  // namespace

namespace win32 {

void LoadIcons(FormState& s) {
  if (s.ownsIcons) {
    DestroyIcon(s.bigIcon);
    DestroyIcon(s.smallIcon);
  }
  s.ownsIcons = false;
  s.bigIcon = s.smallIcon = nullptr;
  if (!s.iconName.empty()) {
    const std::wstring name(s.iconName.begin(), s.iconName.end());
    auto load = [&](int metric) {
      const int size = win32::SystemMetricAtDpi(metric, s.dpi);
      return static_cast<HICON>(LoadImageW(win32::Instance(), name.c_str(), IMAGE_ICON, size, size, 0));
    };
    s.bigIcon = load(SM_CXICON);
    s.smallIcon = load(SM_CXSMICON);
    s.ownsIcons = s.bigIcon != nullptr && s.smallIcon != nullptr;
  }
  if (!s.ownsIcons) s.bigIcon = s.smallIcon = LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace win32

namespace {

// The form's controls that Tab visits, in tab order.
std::vector<TControl*> TabStops(const FormState& s) {
  std::vector<TControl*> stops;
  for (TControl* control : s.controls) {
    HWND w = control->Native().hwnd;
    if (w != nullptr && IsWindowVisible(w) && IsWindowEnabled(w) && (StyleOf(w) & WS_TABSTOP) != 0)
      stops.push_back(control);
  }
  auto key = [](const TControl* c) {
    const int order = c->Native().tabOrder;
    return std::pair(order < 0 ? INT32_MAX : order, c->Native().creationIndex);
  };
  std::ranges::stable_sort(stops, {}, key);
  return stops;
}

}  // namespace

namespace win32 {

void SelectNext(const FormState& s, HWND focus, bool forward) {
  const std::vector<TControl*> stops = TabStops(s);
  if (stops.empty()) return;
  const auto n = static_cast<std::ptrdiff_t>(stops.size());
  auto at = std::ranges::find_if(stops, [focus](const TControl* c) {
    HWND w = c->Native().hwnd;
    return w == focus || IsChild(w, focus);
  });
  std::ptrdiff_t next = forward ? 0 : n - 1;
  if (at != stops.end()) next = ((at - stops.begin()) + (forward ? 1 : n - 1)) % n;
  SetFocus(stops[static_cast<std::size_t>(next)]->Native().hwnd);
}

}  // namespace win32

namespace {

void RestoreFocus(HWND window, FormState& s) {
  if (s.lastFocus != nullptr && IsWindow(s.lastFocus) && IsChild(window, s.lastFocus) &&
      IsWindowVisible(s.lastFocus)) {
    SetFocus(s.lastFocus);
    return;
  }
  const std::vector<TControl*> stops = TabStops(s);
  if (!stops.empty()) SetFocus(stops.front()->Native().hwnd);
}

void Rescale(HWND window, FormState& s, UINT dpi, const RECT& suggested) {
  s.dpi = dpi;
  ReplaceFont(s);
  for (TControl* control : s.controls) control->Native().ApplyBounds();
  LoadIcons(s);
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(s.bigIcon));
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(s.smallIcon));
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  TForm* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (win32::HandleComponentMessage(window, message, wParam, lParam)) return 0;
  if (message == win32::SecondStartMessage()) {
    if (Application == nullptr || Application->MainForm() != form) return 0;
    DispatchEvent([](TObject*) { ShowMainFormForSecondStart(*Application); }, form);
    return 1;
  }
  FormState& s = win32::StateOf(*form);
  switch (message) {
    case WM_COMMAND:
      if (lParam != 0 && HIWORD(wParam) == BN_CLICKED) {
        if (auto* button = dynamic_cast<TButton*>(ControlOfWindow(reinterpret_cast<HWND>(lParam)))) {
          button->Click();
          return 0;
        }
      }
      break;
    case WM_CLOSE: form->Close(); return 0;
    case kFlushMemo: FlushMemo(reinterpret_cast<HWND>(wParam)); return 0;
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(ColorIndex(s.color)));
      return 1;
    }
    case WM_CTLCOLORBTN: return reinterpret_cast<LRESULT>(GetSysColorBrush(ColorIndex(s.color)));
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window, focus)) s.lastFocus = focus;
      } else if (HIWORD(wParam) == 0) {
        RestoreFocus(window, s);
        return 0;
      }
      break;
    case WM_SETFOCUS: RestoreFocus(window, s); return 0;
    case WM_GETDPISCALEDSIZE: {
      const SIZE size = WindowSizeAt(window, s, static_cast<UINT>(wParam));
      *reinterpret_cast<SIZE*>(lParam) = size;
      return TRUE;
    }
    case WM_DPICHANGED: Rescale(window, s, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

namespace win32 {

FormState& StateOf(const TForm& form) { return *form.Native().formState; }

}  // namespace win32

// --- forms

TForm::TForm(TComponent* Owner) : TControl(Owner) {
  impl_ = std::make_unique<Impl>(*this, Kind::Form);
  impl_->CreateWindowFor(Owner);
}
TForm::~TForm() = default;

std::u16string TForm::Caption() const { return WindowText(impl_->hwnd); }
void TForm::SetCaption(std::u16string_view caption) { SetWindowTextW(impl_->hwnd, Wide(caption).c_str()); }
int TForm::ClientWidth() const { return impl_->formState->clientWidth; }
int TForm::ClientHeight() const { return impl_->formState->clientHeight; }
void TForm::SetClientSize(int width, int height) {
  impl_->formState->clientWidth = width;
  impl_->formState->clientHeight = height;
  ApplyClientSize(impl_->hwnd, *impl_->formState);
}
TBorderStyle TForm::BorderStyle() const { return impl_->formState->borderStyle; }
void TForm::SetBorderStyle(TBorderStyle style) {
  impl_->formState->borderStyle = style;
  ApplyFrame(impl_->hwnd, *impl_->formState);
}
unsigned TForm::BorderIcons() const { return impl_->formState->borderIcons; }
void TForm::SetBorderIcons(unsigned icons) {
  impl_->formState->borderIcons = icons;
  ApplyFrame(impl_->hwnd, *impl_->formState);
}
TFormStyle TForm::FormStyle() const { return impl_->formState->formStyle; }
void TForm::SetFormStyle(TFormStyle style) {
  impl_->formState->formStyle = style;
  SetWindowPos(impl_->hwnd, style == TFormStyle::fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
TPosition TForm::Position() const { return impl_->formState->position; }
void TForm::SetPosition(TPosition position) {
  impl_->formState->position = position;
  if (position == TPosition::poScreenCenter) CenterOnMonitor(impl_->hwnd);
}
TSystemColor TForm::Color() const { return impl_->formState->color; }
void TForm::SetColor(TSystemColor color) {
  impl_->formState->color = color;
  InvalidateRect(impl_->hwnd, nullptr, TRUE);
}
TFontDefinition TForm::Font() const { return impl_->formState->font; }
void TForm::SetFont(const TFontDefinition& font) {
  FormState& s = *impl_->formState;
  s.SetFont(font);
  ReplaceFont(s);
}
std::string TForm::IconName() const { return impl_->formState->iconName; }
void TForm::SetIcon(std::string_view resourceName) {
  FormState& s = *impl_->formState;
  s.iconName = resourceName;
  LoadIcons(s);
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(s.bigIcon));
  SendMessageW(impl_->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(s.smallIcon));
}
TWindowState TForm::WindowState() const {
  return IsIconic(impl_->hwnd) ? TWindowState::wsMinimized : TWindowState::wsNormal;
}

void TForm::Show() {
  FormState& s = *impl_->formState;
  if (!s.shownOnce && s.position == TPosition::poScreenCenter) CenterOnMonitor(impl_->hwnd);
  s.shownOnce = true;
  ShowWindow(impl_->hwnd, SW_SHOW);
  BringToFront();
}
void TForm::Hide() { ShowWindow(impl_->hwnd, SW_HIDE); }
void TForm::Minimize() { ShowWindow(impl_->hwnd, SW_MINIMIZE); }
void TForm::BringToFront() {
  if (IsIconic(impl_->hwnd)) ShowWindow(impl_->hwnd, SW_RESTORE);
  SetForegroundWindow(impl_->hwnd);
  BringWindowToTop(impl_->hwnd);
}
void TForm::Close() {
  Hide();
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}
