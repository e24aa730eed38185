// What the Win32 backend's sources share: the native state behind each class of the layer,
// text conversions, DPI scaling and the windows that host timers, menus and tray icons.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Before <windows.h>: the layer's DEFAULT_CHARSET is a constant, the system's a macro.
#include "platform/common/form_settings.h"
#include "platform/components.h"
#include "platform/controls.h"
#include "platform/forms.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace win32 {

// UTF-16 both ways: wchar_t is UTF-16 on Windows.
inline std::wstring Wide(std::u16string_view text) { return {text.begin(), text.end()}; }
inline std::u16string Utf16(std::wstring_view text) { return {text.begin(), text.end()}; }

// The system's message text for an error code, without the trailing line break.
std::u16string SystemMessage(DWORD code);

inline constexpr int kDesignDpi = 96;
inline int Scale(int value, UINT dpi) { return MulDiv(value, static_cast<int>(dpi), kDesignDpi); }
inline int Unscale(int value, UINT dpi) { return MulDiv(value, kDesignDpi, static_cast<int>(dpi)); }

HINSTANCE Instance();

// DPI, with the per-monitor functions where the system has them (Windows 10 1607 and later),
// the monitor's DPI on Windows 8.1, and the system DPI on Windows 7.
enum class DpiSource { Window, Monitor, System };
// Where DpiOfWindow takes a window's DPI from on this system.
DpiSource DpiSourceInUse();
UINT SystemDpi();
UINT DpiOfWindow(HWND window);
BOOL AdjustWindowRectAtDpi(RECT* rect, DWORD style, DWORD exStyle, UINT dpi);
int SystemMetricAtDpi(int metric, UINT dpi);

// One running program per user: a second start finds the first one's main window and asks it
// to come to the front.
enum class SecondStart { First, HandedOver, NoAnswer };
// First: this is the only start, and from now on later starts find it. HandedOver: another
// start runs and has brought its window to the front. NoAnswer: another runs and did not answer.
SecondStart ClaimInstance();
// The message a first start's main window answers (with 1) once it is in front.
UINT SecondStartMessage();
// In the first start, marks its main window as the one later starts ask; elsewhere nothing.
void AnswerSecondStarts(HWND mainWindow);

// The callback message of tray icons (wParam: the icon's id, lParam: the mouse message).
inline constexpr UINT kTrayMessage = WM_APP + 1;

// A hidden top-level window of the backend: it hosts the timers, menus and tray icons of
// components whose owner is not a form, and opens the clipboard.
HWND UtilityWindow();
// The window whose messages serve a component owned by `owner`: its form's, or the utility
// window.
HWND HostWindow(TComponent* owner);
// Handles the messages every host window gets for its components (timer ticks, tray mouse
// messages, "TaskbarCreated"); false when `message` is none of them.
bool HandleComponentMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A form's window is about to be destroyed: its timers stop and its tray icons go away.
void DetachComponents(HWND host);
// The form's icons; nullptr when it has none.
HICON SmallIconOf(HWND form);

// One message as the application's message loop handles it (Tab moves the focus).
void DispatchOne(MSG& message);

struct FormState;

// forms.cpp: the window class of every form, and the form whose window `window` is (nullptr for
// any other window).
ATOM FormClass();
TForm* FormOfWindow(HWND window);
// The form's own icons at its DPI, or the system's application icon.
void LoadIcons(FormState& s);
// Moves the focus to the form's tab stop after `focus` (forward) or before it.
void SelectNext(const FormState& s, HWND focus, bool forward);

// controls.cpp: the control whose window `window` is (nullptr for any other window), and a
// window's text.
TControl* ControlOfWindow(HWND window);
std::u16string WindowText(HWND window);
// Posted to a form: put the lines added to a memo (wParam: its window) into its edit control.
inline constexpr UINT kFlushMemo = WM_APP + 2;
void FlushMemo(HWND edit);

// accessibility.cpp: what screen readers are told a control is called and what it is for, on
// its window (empty: the system's own); a window about to be destroyed is cleared first.
void AnnotateAccessibility(HWND window, std::u16string_view name, std::u16string_view description);
void ClearAccessibility(HWND window);

inline DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }
inline DWORD ExStyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)); }

}  // namespace win32

struct TControl::Impl {
  enum class Kind { Form, Button, Memo, ListBox };

  Impl(TControl& control, Kind controlKind) : self(control), kind(controlKind) {}
  ~Impl();

  // Creates the native window: a top-level window for a form, a child of the form otherwise.
  void CreateWindowFor(TComponent* owner);
  void RecreateEdit();
  DWORD ChildStyle() const;
  DWORD ChildExStyle() const;
  // Moves and sizes the native control from the 96-DPI bounds at the form's DPI.
  void ApplyBounds();
  void ApplyFont();
  void ApplyAccessibility();
  UINT Dpi() const;

  TControl& self;
  Kind kind;
  HWND hwnd = nullptr;
  TForm* form = nullptr;  // the form of a control; null once the form is gone
  TBounds bounds;
  int tabOrder = -1;
  int creationIndex = 0;
  std::u16string accessibleName;
  std::u16string accessibleDescription;
  // memo
  TScrollStyle scrollBars = TScrollStyle::ssNone;
  bool wordWrap = true;
  bool readOnly = false;
  // list box
  int itemHeight = 13;
  std::unique_ptr<TStrings> strings;
  // form
  std::unique_ptr<win32::FormState> formState;
};

namespace win32 {

struct FormState : TFormSettings {
  int clientWidth = 0;
  int clientHeight = 0;
  UINT dpi = kDesignDpi;
  HFONT hfont = nullptr;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  bool ownsIcons = false;
  bool shownOnce = false;
  HWND lastFocus = nullptr;
  std::vector<TControl*> controls;  // in creation order
  int nextControlIndex = 0;
};

FormState& StateOf(const TForm& form);

// The form's font, or the system's default GUI font when it has none of its own.
inline HFONT FontOrDefault(const FormState& s) {
  return s.hfont != nullptr ? s.hfont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace win32
