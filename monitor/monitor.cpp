#include "monitor/monitor.h"

#include <utility>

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
  using Content = TClipboard::TContent;
  TClipboard::TReading reading = clipboard.Read();
  switch (reading.Content) {
    case Content::Pending:  // a later tick has the result
    case Content::Nothing:  // emptying an empty clipboard would still tell every watcher of a change
    case Content::Secret:   // a password manager clears its own copies when it is time
      return;
    case Content::Text:
      ClipText = std::move(reading.Text);
      scan();
      break;
    case Content::Other:
      break;
  }
  clipboard.ClearIfUnchanged();
}

}  // namespace monitor
