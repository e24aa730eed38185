// Push buttons, memos and list boxes over Win32 child windows, scaled from 96 DPI to their
// form's DPI, and the native window behind every control.
#include <algorithm>
#include <stdexcept>

#include "platform/win32/backend.h"
#include "platform/win32/win32_platform.h"

using win32::FontOrDefault;
using win32::FormClass;
using win32::FormState;
using win32::kFlushMemo;
using win32::LoadIcons;
using win32::Scale;
using win32::StyleOf;
using win32::Unscale;
using win32::Wide;
using win32::WindowText;
using Kind = TControl::Impl::Kind;

namespace {

constexpr wchar_t kControlProperty[] = L"Clipstock.Control";

// A memo's lines: the hard lines of its text. A line break at the very end starts no line.
std::vector<std::u16string> SplitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t brk = text.find(u"\r\n", start);
    if (brk == std::u16string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, brk - start));
    start = brk + 2;
  }
  return lines;
}

[[noreturn]] void IndexOutOfBounds() { throw Exception(u"List index out of bounds"); }

// Lines added within one event are put into the edit control together when the event is over
// (or when the lines are read, whichever comes first): the control re-lays out its whole text
// on every insertion, so a scan that adds thousands of lines pays for that once.
class MemoLines : public TStrings {
 public:
  explicit MemoLines(const TControl::Impl& memo) : memo_(memo) {}
  int Count() const override { return static_cast<int>(ToVector().size()); }
  std::u16string Get(int index) const override {
    std::vector<std::u16string> lines = ToVector();
    if (index < 0 || index >= static_cast<int>(lines.size())) IndexOutOfBounds();
    return std::move(lines[static_cast<std::size_t>(index)]);
  }
  std::vector<std::u16string> ToVector() const override {
    Flush();
    return SplitLines(WindowText(memo_.hwnd));
  }
  // As the system's edit does elsewhere, a line goes in with its line break, so an empty line
  // and an empty memo differ.
  void Add(std::u16string_view line) override {
    if (pending_.empty()) PostMessageW(GetParent(memo_.hwnd), kFlushMemo, reinterpret_cast<WPARAM>(memo_.hwnd), 0);
    pending_ += line;
    pending_ += u"\r\n";
  }
  void Flush() const {
    if (pending_.empty()) return;
    const std::u16string lines = std::move(pending_);
    pending_.clear();
    Observe();  // a change before these lines is not theirs
    Append(lines);
    SendMessageW(memo_.hwnd, EM_SETMODIFY, FALSE, 0);
    seenLength_ = GetWindowTextLengthW(memo_.hwnd);
  }
  std::uint64_t Version() const {
    Flush();
    Observe();
    return version_;
  }

 private:
  static std::uint64_t NextTextVersion() {
    static std::uint64_t last = 0;
    return ++last;
  }

  // The text has changed since it was last seen when the edit's modification flag is set (the
  // system sets it on the user's changes), when its length differs (the whole text set), or
  // when the memo has another edit control (it re-creates its control to change word wrap).
  void Observe() const {
    const int length = GetWindowTextLengthW(memo_.hwnd);
    if (memo_.hwnd != seenWindow_ || length != seenLength_ || SendMessageW(memo_.hwnd, EM_GETMODIFY, 0, 0) != 0) {
      SendMessageW(memo_.hwnd, EM_SETMODIFY, FALSE, 0);
      version_ = NextTextVersion();
      seenWindow_ = memo_.hwnd;
      seenLength_ = length;
    }
  }

  struct Selection {
    DWORD start = 0;
    DWORD end = 0;
    bool caretAtStart = false;
  };

  Selection SaveSelection() const {
    Selection sel;
    SendMessageW(memo_.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&sel.start), reinterpret_cast<LPARAM>(&sel.end));
    POINT caret;
    if (sel.start != sel.end && GetFocus() == memo_.hwnd && GetCaretPos(&caret)) {
      const auto at = static_cast<DWORD>(SendMessageW(memo_.hwnd, EM_POSFROMCHAR, sel.start, 0));
      sel.caretAtStart = static_cast<short>(LOWORD(at)) == caret.x && static_cast<short>(HIWORD(at)) == caret.y;
    }
    return sel;
  }

  void RestoreSelection(const Selection& sel) const {
    if (sel.caretAtStart) SendMessageW(memo_.hwnd, EM_SETSEL, sel.end, sel.start);
    else SendMessageW(memo_.hwnd, EM_SETSEL, sel.start, sel.end);
  }

  // The text ends with a line break exactly when its last line is empty.
  bool EndsWithLineBreak(int length) const {
    const auto lastLine = SendMessageW(memo_.hwnd, EM_GETLINECOUNT, 0, 0) - 1;
    return SendMessageW(memo_.hwnd, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0) == length;
  }

  // Whether the end of the text is in view: the start of its last line lies inside the
  // client area.
  bool EndInView(int length) const {
    if (length == 0) return true;
    const LRESULT lastLine = SendMessageW(memo_.hwnd, EM_LINEFROMCHAR, static_cast<WPARAM>(length - 1), 0);
    const LRESULT lastLineStart = SendMessageW(memo_.hwnd, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0);
    const auto at =
        static_cast<DWORD>(SendMessageW(memo_.hwnd, EM_POSFROMCHAR, static_cast<WPARAM>(lastLineStart), 0));
    RECT client;
    GetClientRect(memo_.hwnd, &client);
    const int y = static_cast<short>(HIWORD(at));
    return at != 0xFFFFFFFF && y >= client.top && y < client.bottom;
  }

  // Appends `text` (whole lines) at the end, after a line break that ends the user's
  // unfinished last line. The user's caret and selection stay where they were. The view follows
  // the new lines, so the last one is in view, unless the user has left it: scrolled away from
  // the end, or holding a selection; then it stays where the user put it.
  void Append(std::u16string_view text) const {
    HWND edit = memo_.hwnd;
    const int length = GetWindowTextLengthW(edit);
    std::wstring insert = length > 0 && !EndsWithLineBreak(length) ? L"\r\n" : L"";
    insert += Wide(text);
    const Selection sel = SaveSelection();
    const bool follow = sel.start == sel.end && EndInView(length);
    LRESULT firstVisible = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(insert.c_str()));
    if (follow) {
      SendMessageW(edit, EM_SCROLLCARET, 0, 0);  // the caret is after the last line
      firstVisible = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    }
    // Putting the caret back scrolls it into view; the view goes back where it belongs.
    RestoreSelection(sel);
    const LRESULT scrolled = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    if (scrolled != firstVisible) SendMessageW(edit, EM_LINESCROLL, 0, firstVisible - scrolled);
  }

  const TControl::Impl& memo_;
  mutable std::u16string pending_;
  mutable std::uint64_t version_ = NextTextVersion();
  mutable HWND seenWindow_ = nullptr;
  mutable int seenLength_ = -1;
};

class ListItems : public TStrings {
 public:
  explicit ListItems(const TControl::Impl& list) : list_(list) {}
  int Count() const override { return static_cast<int>(SendMessageW(list_.hwnd, LB_GETCOUNT, 0, 0)); }
  std::u16string Get(int index) const override {
    const LRESULT length = SendMessageW(list_.hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (index < 0 || length == LB_ERR) IndexOutOfBounds();
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    item.resize(static_cast<std::size_t>(
        SendMessageW(list_.hwnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item.data()))));
    return win32::Utf16(item);
  }
  void Add(std::u16string_view line) override {
    const std::wstring item = Wide(line);
    const LRESULT added = SendMessageW(list_.hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    if (added == LB_ERR || added == LB_ERRSPACE) throw EOutOfResources(u"Out of memory");
  }
  void AddStrings(std::span<const std::u16string_view> lines) override {
    std::size_t units = 0;
    for (std::u16string_view line : lines) units += line.size() + 1;
    SendMessageW(list_.hwnd, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list_.hwnd, LB_INITSTORAGE, lines.size(), static_cast<LPARAM>(units * sizeof(wchar_t)));
    struct Redraw {
      HWND list;
      ~Redraw() {
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
      }
    } redraw{list_.hwnd};
    for (std::u16string_view line : lines) Add(line);
  }

 private:
  const TControl::Impl& list_;
};

}  // namespace

namespace win32 {

TControl* ControlOfWindow(HWND window) { return static_cast<TControl*>(GetPropW(window, kControlProperty)); }

std::u16string WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return win32::Utf16(text);
}

void FlushMemo(HWND edit) {
  if (auto* memo = dynamic_cast<TMemo*>(ControlOfWindow(edit))) static_cast<MemoLines&>(memo->Lines()).Flush();
}

HWND WindowOf(const TControl& control) { return control.Native().hwnd; }

}  // namespace win32

// --- the native window behind each control

TControl::Impl::~Impl() {
  if (kind == Kind::Form) {
    FormState& s = *formState;
    win32::DetachComponents(hwnd);
    // The controls' windows go with the form's; the controls themselves are destroyed later
    // by their owner and must not reach back into this form.
    for (TControl* control : s.controls) {
      control->Native().form = nullptr;
      control->Native().hwnd = nullptr;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    if (s.hfont != nullptr) DeleteObject(s.hfont);
    if (s.ownsIcons) {
      DestroyIcon(s.bigIcon);
      DestroyIcon(s.smallIcon);
    }
    return;
  }
  if (form != nullptr) std::erase(win32::StateOf(*form).controls, &self);
  if (hwnd != nullptr) {
    RemovePropW(hwnd, kControlProperty);
    if (!accessibleName.empty() || !accessibleDescription.empty()) win32::ClearAccessibility(hwnd);
    DestroyWindow(hwnd);
  }
}

UINT TControl::Impl::Dpi() const {
  if (kind == Kind::Form) return formState->dpi;
  return form != nullptr ? win32::StateOf(*form).dpi : win32::kDesignDpi;
}

DWORD TControl::Impl::ChildStyle() const {
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | WS_VISIBLE;
  switch (kind) {
    case Kind::Button: style |= BS_PUSHBUTTON; break;
    case Kind::Memo:
      style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      if (scrollBars == TScrollStyle::ssVertical || scrollBars == TScrollStyle::ssBoth) style |= WS_VSCROLL;
      if (scrollBars == TScrollStyle::ssHorizontal || scrollBars == TScrollStyle::ssBoth) style |= WS_HSCROLL;
      if (!wordWrap) style |= ES_AUTOHSCROLL;
      if (readOnly) style |= ES_READONLY;
      break;
    case Kind::ListBox: style |= LBS_NOINTEGRALHEIGHT | WS_VSCROLL; break;
    case Kind::Form: break;
  }
  return style;
}

DWORD TControl::Impl::ChildExStyle() const {
  return kind == Kind::Memo || kind == Kind::ListBox ? WS_EX_CLIENTEDGE : 0;
}

void TControl::Impl::CreateWindowFor(TComponent* owner) {
  if (kind == Kind::Form) {
    formState = std::make_unique<FormState>();
    hwnd = CreateWindowExW(0, MAKEINTATOM(FormClass()), L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, win32::Instance(),
                           static_cast<TForm*>(&self));
    if (hwnd == nullptr) throw EOutOfResources(u"Error creating window: " + win32::SystemMessage(GetLastError()));
    formState->dpi = win32::DpiOfWindow(hwnd);
    LoadIcons(*formState);
    return;
  }
  form = dynamic_cast<TForm*>(owner);
  if (form == nullptr) throw std::logic_error("a control's owner must be a form");
  FormState& s = win32::StateOf(*form);
  creationIndex = s.nextControlIndex++;
  const wchar_t* windowClass = kind == Kind::Button ? L"BUTTON" : kind == Kind::Memo ? L"EDIT" : L"LISTBOX";
  hwnd = CreateWindowExW(ChildExStyle(), windowClass, L"", ChildStyle(), 0, 0, 0, 0, form->Native().hwnd, nullptr,
                         win32::Instance(), nullptr);
  if (hwnd == nullptr) throw EOutOfResources(u"Error creating window: " + win32::SystemMessage(GetLastError()));
  s.controls.push_back(&self);
  SetPropW(hwnd, kControlProperty, static_cast<HANDLE>(&self));
  // Controls created later lie above the earlier ones.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ApplyFont();
  if (kind == Kind::Memo) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit but memory
}

// The edit control fixes its wrapping and scroll bars at creation: a change makes it anew, with
// its text, selection, place in the z-order and focus.
void TControl::Impl::RecreateEdit() {
  if (strings != nullptr) static_cast<MemoLines&>(*strings).Flush();
  HWND old = hwnd;
  const std::wstring text = Wide(WindowText(old));
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(old, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  HWND above = GetWindow(old, GW_HWNDPREV);
  const bool focused = GetFocus() == old;
  hwnd = CreateWindowExW(ChildExStyle(), L"EDIT", L"", ChildStyle() & ~static_cast<DWORD>(WS_VISIBLE), 0, 0, 0, 0,
                         form->Native().hwnd, nullptr, win32::Instance(), nullptr);
  if (hwnd == nullptr) {
    hwnd = old;
    throw EOutOfResources(u"Error creating window: " + win32::SystemMessage(GetLastError()));
  }
  SetPropW(hwnd, kControlProperty, static_cast<HANDLE>(&self));
  SetWindowPos(hwnd, above != nullptr ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ApplyFont();
  SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(hwnd, text.c_str());
  SendMessageW(hwnd, EM_SETSEL, start, static_cast<LPARAM>(end));
  ApplyBounds();
  ApplyAccessibility();
  const bool visible = (StyleOf(old) & WS_VISIBLE) != 0;
  RemovePropW(old, kControlProperty);
  if (!accessibleName.empty() || !accessibleDescription.empty()) win32::ClearAccessibility(old);
  DestroyWindow(old);
  FormState& s = win32::StateOf(*form);
  if (s.lastFocus == old) s.lastFocus = hwnd;
  if (visible) ShowWindow(hwnd, SW_SHOWNA);
  if (focused) SetFocus(hwnd);
}

void TControl::Impl::ApplyBounds() {
  if (hwnd == nullptr) return;
  const UINT dpi = Dpi();
  if (kind == Kind::Form) {
    SetWindowPos(hwnd, nullptr, Scale(bounds.Left, dpi), Scale(bounds.Top, dpi), Scale(bounds.Width, dpi),
                 Scale(bounds.Height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  MoveWindow(hwnd, Scale(bounds.Left, dpi), Scale(bounds.Top, dpi), Scale(bounds.Width, dpi),
             Scale(bounds.Height, dpi), TRUE);
}

void TControl::Impl::ApplyAccessibility() {
  if (hwnd != nullptr) win32::AnnotateAccessibility(hwnd, accessibleName, accessibleDescription);
}

void TControl::Impl::ApplyFont() {
  if (hwnd == nullptr || form == nullptr) return;
  const FormState& s = win32::StateOf(*form);
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOrDefault(s)), TRUE);
  // A list box takes its item height from a new font; the designed height wins.
  if (kind == Kind::ListBox) SendMessageW(hwnd, LB_SETITEMHEIGHT, 0, Scale(itemHeight, s.dpi));
}

// --- controls

TControl::TControl(TComponent* Owner) : TComponent(Owner) {}
TControl::~TControl() = default;

TBounds TControl::BoundsRect() const {
  if (impl_->kind != Kind::Form) return impl_->bounds;
  RECT frame;
  GetWindowRect(impl_->hwnd, &frame);
  const UINT dpi = impl_->Dpi();
  return {Unscale(frame.left, dpi), Unscale(frame.top, dpi), Unscale(frame.right - frame.left, dpi),
          Unscale(frame.bottom - frame.top, dpi)};
}

void TControl::SetBounds(const TBounds& bounds) {
  impl_->bounds = bounds;
  impl_->ApplyBounds();
}

int TControl::TabOrder() const { return impl_->tabOrder; }
void TControl::SetTabOrder(int order) { impl_->tabOrder = order; }

std::u16string TControl::AccessibleName() const { return impl_->accessibleName; }
void TControl::SetAccessibleName(std::u16string_view name) {
  impl_->accessibleName = name;
  impl_->ApplyAccessibility();
}
std::u16string TControl::AccessibleDescription() const { return impl_->accessibleDescription; }
void TControl::SetAccessibleDescription(std::u16string_view description) {
  impl_->accessibleDescription = description;
  impl_->ApplyAccessibility();
}

bool TControl::Visible() const {
  if (impl_->hwnd == nullptr) return false;
  if (impl_->kind == Kind::Form) return IsWindowVisible(impl_->hwnd) != FALSE;
  return (StyleOf(impl_->hwnd) & WS_VISIBLE) != 0;
}

void TControl::SetVisible(bool visible) {
  if (impl_->kind == Kind::Form) {
    auto& form = static_cast<TForm&>(*this);
    visible ? form.Show() : form.Hide();
    return;
  }
  if (impl_->hwnd != nullptr) ShowWindow(impl_->hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

TButton::TButton(TComponent* Owner) : TControl(Owner) {
  impl_ = std::make_unique<Impl>(*this, Kind::Button);
  impl_->CreateWindowFor(Owner);
}
std::u16string TButton::Caption() const { return WindowText(impl_->hwnd); }
void TButton::SetCaption(std::u16string_view caption) { SetWindowTextW(impl_->hwnd, Wide(caption).c_str()); }

TMemo::TMemo(TComponent* Owner) : TControl(Owner) {
  impl_ = std::make_unique<Impl>(*this, Kind::Memo);
  impl_->CreateWindowFor(Owner);
  impl_->strings = std::make_unique<MemoLines>(*impl_);
}
TStrings& TMemo::Lines() const { return *impl_->strings; }
std::uint64_t TMemo::TextVersion() const { return static_cast<const MemoLines&>(*impl_->strings).Version(); }
TScrollStyle TMemo::ScrollBars() const { return impl_->scrollBars; }
void TMemo::SetScrollBars(TScrollStyle style) {
  if (style == impl_->scrollBars) return;
  impl_->scrollBars = style;
  impl_->RecreateEdit();
}
bool TMemo::WordWrap() const { return impl_->wordWrap; }
void TMemo::SetWordWrap(bool wrap) {
  if (wrap == impl_->wordWrap) return;
  impl_->wordWrap = wrap;
  impl_->RecreateEdit();
}
bool TMemo::ReadOnly() const { return impl_->readOnly; }
void TMemo::SetReadOnly(bool readOnly) {
  impl_->readOnly = readOnly;
  SendMessageW(impl_->hwnd, EM_SETREADONLY, readOnly, 0);
}

TListBox::TListBox(TComponent* Owner) : TControl(Owner) {
  impl_ = std::make_unique<Impl>(*this, Kind::ListBox);
  impl_->CreateWindowFor(Owner);
  impl_->strings = std::make_unique<ListItems>(*impl_);
}
TStrings& TListBox::Items() const { return *impl_->strings; }
int TListBox::ItemHeight() const { return impl_->itemHeight; }
void TListBox::SetItemHeight(int height) {
  impl_->itemHeight = height;
  impl_->ApplyFont();
}
