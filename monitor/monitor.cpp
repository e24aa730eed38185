#include "monitor/monitor.h"

std::u16string ClipText;
int MonitorState = monitor::kIdle;

namespace monitor {
namespace {

void ShowCaptions(TButton& button, TForm& window, const Captions& captions) {
  button.SetCaption(captions.Button);
  window.SetCaption(captions.Window);
}

}  // namespace

void StartIdle(TClipboard& clipboard) {
  try {
    clipboard.Clear();
  } catch (const Exception& error) {
    Application->ShowException(error);
  }
  MonitorState = kIdle;
}

void Toggle(TButton& button, TForm& window, TTimer& timer) {
  timer.SetInterval(kPollIntervalMs);
  if (MonitorState == kIdle) {
    ShowCaptions(button, window, kCaptionsWhileMonitoring);
    try {
      timer.SetEnabled(true);
    } catch (const Exception&) {
      ShowCaptions(button, window, kCaptionsWhileIdle);
      throw;
    }
  } else {
    ShowCaptions(button, window, kCaptionsWhileIdle);
    timer.SetEnabled(false);
  }
  MonitorState = -MonitorState;
}

void Poll(TClipboard& clipboard, void (*scan)()) {
  if (clipboard.HasText()) {
    ClipText = clipboard.AsText();
    scan();
  }
  // Emptying an empty clipboard would still tell every clipboard watcher of a change.
  if (clipboard.FormatCount() > 0) clipboard.Clear();
}

}  // namespace monitor
