// The system clipboard over Win32: every open goes through the retry helper, and content that
// a password manager marks as secret is never read.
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

// Without the clipboard open. Content whose mark cannot be read counts as secret.
bool MarkedSecret() {
  if (MarkedByPresence()) return true;
  if (!IsClipboardFormatAvailable(HistoryFormat())) return false;
  try {
    OpenClipboardScope open;
    return HistoryRefusedWhileOpen();
  } catch (const EClipboardError&) {
    return true;
  }
}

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

struct TClipboard::Impl {};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;

bool TClipboard::HasText() { return IsClipboardFormatAvailable(CF_TEXT) && !MarkedSecret(); }

std::u16string TClipboard::AsText() {
  OpenClipboardScope open;
  if (MarkedSecretWhileOpen()) return {};
  return UnicodeTextWhileOpen();
}

void TClipboard::Clear() {
  OpenClipboardScope open;
  EmptyClipboard();
}

int TClipboard::FormatCount() { return CountClipboardFormats(); }

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
