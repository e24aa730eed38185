// The system clipboard, shared with every other program on the desktop.
//
// Another program may hold the clipboard open for a moment (most do while they change it), so
// opening it can fail. Read and Clear retry for about 50 ms before they give up with
// EClipboardError ("Cannot open clipboard: " and the system's text); they never block the
// user interface for longer than that.
//
// Password managers mark what they copy as secret or as excluded from clipboard monitoring
// (Windows: the registered formats "ExcludeClipboardContentFromMonitorProcessing" and
// "Clipboard Viewer Ignore", or "CanIncludeInClipboardHistory" holding 0; X11: the target
// "x-kde-passwordManagerHint" holding "secret"). Such content is never offered as text here,
// so no part of a secret is ever read; it is still counted and cleared like any other content.
#pragma once

#include <memory>
#include <string>

class TClipboard {
 public:
  TClipboard();
  ~TClipboard();
  TClipboard(const TClipboard&) = delete;
  TClipboard& operator=(const TClipboard&) = delete;

  // True when the clipboard offers plain text (CF_TEXT; the system also offers it for Unicode
  // text) that is not marked secret.
  bool HasText();
  // The clipboard's Unicode text (CF_UNICODETEXT), or "" when there is none.
  std::u16string AsText();
  // Empties the clipboard of all formats.
  void Clear();
  // The number of formats on the clipboard; 0 when it holds nothing at all.
  int FormatCount();

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The one clipboard object of the program, made on first use.
TClipboard* Clipboard();
