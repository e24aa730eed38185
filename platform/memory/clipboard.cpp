// The clipboard: what other programs copied, held open or handed over slowly.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/clipboard.h"
#include "platform/common/clipboard_retry.h"
#include "platform/memory/backend.h"

using memory::Desktop;
using memory::desktop;

struct TClipboard::Impl {
  // Opens the clipboard for one operation, or raises the error of the failure.
  static void Open(std::optional<std::u16string>& failNext) {
    Desktop& d = desktop();
    std::u16string message;
    auto tryOpen = [&] {
      if (failNext) {
        message = *failNext;
        return false;
      }
      if (d.now < d.heldUntil) {
        message = d.heldMessage;
        return false;
      }
      return true;
    };
    // Pausing blocks the thread: time passes, but no timer runs meanwhile.
    auto pause = [&](std::chrono::milliseconds ms) { d.now += static_cast<unsigned long long>(ms.count()); };
    const bool opened = clipboard_retry::OpenWithRetry(tryOpen, pause);
    failNext.reset();
    if (!opened) throw EClipboardError(u"Cannot open clipboard: " + message);
  }
  static void Empty() {
    Desktop& d = desktop();
    d.content = memory::Content::Nothing;
    d.text.clear();
    ++d.copies;
    ++d.clears;
  }
};

TClipboard::TClipboard() : impl_(std::make_unique<Impl>()) {}
TClipboard::~TClipboard() = default;
TClipboard::TReading TClipboard::Read() {
  Desktop& d = desktop();
  if (d.content == memory::Content::Nothing) return {TContent::Nothing, {}};
  try {
    Impl::Open(d.failNextRead);
  } catch (const EClipboardError&) {
    // One report for one copy; the next call tries again.
    if (d.copyReportedFailed == d.copies) return {TContent::Pending, {}};
    d.copyReportedFailed = d.copies;
    throw;
  }
  if (d.now < d.handedOverAt) return {TContent::Pending, {}};
  d.copiesAtLastRead = d.copies;
  TReading reading{TContent::Other, {}};
  switch (d.content) {
    case memory::Content::Nothing: reading.Content = TContent::Nothing; break;
    case memory::Content::Picture: break;
    case memory::Content::SecretText: reading.Content = TContent::Secret; break;
    case memory::Content::Text:
      reading = {TContent::Text, d.text};
      ++d.textReads;
      break;
  }
  if (auto then = std::exchange(d.afterNextRead, nullptr)) then();
  return reading;
}
bool TClipboard::ClearIfUnchanged() {
  Impl::Open(desktop().failNextClear);
  if (desktop().copies != desktop().copiesAtLastRead) return false;
  Impl::Empty();
  return true;
}
void TClipboard::Clear() {
  Impl::Open(desktop().failNextClear);
  if (desktop().content != memory::Content::SecretText) Impl::Empty();
}

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}
