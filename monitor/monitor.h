// The Start/Pause state and the 500 ms poll of the clipboard.
#pragma once

#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/controls.h"
#include "platform/forms.h"

// The text the latest poll read from the clipboard; the scan looks for stock names in it.
extern std::u16string ClipText;
// +1 while idle, -1 while monitoring.
extern int MonitorState;

namespace monitor {

inline constexpr int kIdle = +1;
inline constexpr int kMonitoring = -1;
inline constexpr unsigned kPollIntervalMs = 500;

// What the button and the window's title bar say in each state; the button names the action
// its next press takes.
struct Captions {
  std::u16string_view Button;
  std::u16string_view Window;
};
inline constexpr Captions kCaptionsWhileMonitoring{u"暂停监视", u"剪贴板监视中……"};
inline constexpr Captions kCaptionsWhileIdle{u"开始监视", u"剪贴板中股票代码监视"};

// The start-up share of the window's creation: empties the clipboard (a failure goes to the
// standard error report), then leaves the monitor idle whatever happened.
void StartIdle(TClipboard& clipboard);

// One press of the Start/Pause button. When the system has no timer to give, the captions
// and the state stay idle and the error is raised for the report.
void Toggle(TButton& button, TForm& window, TTimer& timer);

// One tick: scans any text on the clipboard with `scan`, then empties the clipboard if it still
// holds what was read. A failed read ends the tick before the scan and leaves the clipboard
// alone; a failed clear leaves the clipboard as it was. Content still being handed over, content
// marked secret and an empty clipboard are left alone: the tick does nothing. A copy made
// after the read is not the text that was scanned, so it stays for the next tick.
void Poll(TClipboard& clipboard, void (*scan)());

}  // namespace monitor
