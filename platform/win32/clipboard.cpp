// The system clipboard over Win32: every open goes through the retry helper, content that a
// password manager marks as secret is never read, and the clipboard is emptied only while it
// still holds what was read (its sequence number unchanged).
#include <cwchar>

#include "platform/clipboard.h"
#include "platform/common/clipboard_retry.h"
#include "platform/win32/win32_internal.h"

namespace {

UINT RegisteredFormat(const wchar_t* name) { return RegisterClipboardFormatW(name); }

// Open for the lifetime of this object; the constructor raises the error of a failed open.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    DWORD error = 0;
    auto tryOpen = [&error] {
      if (OpenClipboard(win32::UtilityWindow())) return true;
      error = GetLastError();
      return false;
    };
    auto pause = [](std::chrono::milliseconds ms) { Sleep(static_cast<DWORD>(ms.count())); };
    if (!clipboard_retry::OpenWithRetry(tryOpen, pause))
      throw EClipboardError(u"Cannot open clipboard: " + win32::SystemMessage(error));
  }
  ~OpenClipboardScope() { CloseClipboard(); }
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
};

// The markers that need no read: the format's presence is the mark.
bool MarkedByPresence() {
  return IsClipboardFormatAvailable(RegisteredFormat(L"ExcludeClipboardContentFromMonitorProcessing")) ||
         IsClipboardFormatAvailable(RegisteredFormat(L"Clipboard Viewer Ignore"));
}

UINT HistoryFormat() { return RegisteredFormat(L"CanIncludeInClipboardHistory"); }

// With the clipboard open: "CanIncludeInClipboardHistory" holds the DWORD 0.
bool HistoryRefusedWhileOpen() {
  HANDLE data = GetClipboardData(HistoryFormat());
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return false;
  const auto* value = static_cast<const DWORD*>(GlobalLock(data));
  if (value == nullptr) return false;
  const bool refused = *value == 0;
  GlobalUnlock(data);
  return refused;
}

bool MarkedSecretWhileOpen() { return MarkedByPresence() || HistoryRefusedWhileOpen(); }

std::u16string UnicodeTextWhileOpen() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) return {};
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (text == nullptr) return {};
  const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
  std::u16string result(text, text + wcsnlen(text, capacity));
  GlobalUnlock(data);
  return result;
}

}  // namespace

struct TClipboard::Impl {
  // The clipboard's sequence number when the latest Read found its content: the same number
  // later means that nobody has copied since.
  DWORD sequenceAtRead = 0;
  bool read = false;
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

TClipboard::TReading TClipboard::Read() {
  impl_->read = false;
  if (CountClipboardFormats() == 0) return {TContent::Nothing, {}};
  // A marker that is there at all needs no open, and the content behind it is not touched.
  if (MarkedByPresence()) return {TContent::Secret, {}};
  // Everything else is decided with the clipboard open, so that the content checked is the
  // content read. A marker that cannot be checked is a failed read, not a secret.
  OpenClipboardScope open;
  impl_->sequenceAtRead = GetClipboardSequenceNumber();
  impl_->read = true;
  if (MarkedSecretWhileOpen()) return {TContent::Secret, {}};
  if (!IsClipboardFormatAvailable(CF_TEXT) && !IsClipboardFormatAvailable(CF_UNICODETEXT))
    return {CountClipboardFormats() == 0 ? TContent::Nothing : TContent::Other, {}};
  return {TContent::Text, UnicodeTextWhileOpen()};
}

bool TClipboard::ClearIfUnchanged() {
  OpenClipboardScope open;
  // Nobody can copy while this program has the clipboard open, so the check holds for the
  // emptying that follows.
  if (!impl_->read || GetClipboardSequenceNumber() != impl_->sequenceAtRead) return false;
  EmptyClipboard();
  return true;
}

void TClipboard::Clear() {
  OpenClipboardScope open;
  EmptyClipboard();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
