// The in-memory backend: a desktop with no display, for headless tests of the application.
//
// Windows and controls are plain state; the clipboard holds text, other content or nothing and
// can be held by "another program"; time passes only when a test advances it; error reports
// are recorded in order. The functions here are what a user and the other programs of a
// desktop would do, and what a test may look at.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/forms.h"

namespace memory {

// Destroys the application and everything it owns, empties the clipboard, resets the clock
// and every injected fault, and makes a fresh Application. Call it before each test.
void ResetPlatform();
void SetExecutablePath(std::u16string path);
void SetScreenSize(int width, int height);

// --- time and the message loop
// Lets `milliseconds` pass, running each timer tick when it falls due, in time order.
void AdvanceTime(unsigned milliseconds);
unsigned long long Now();
// Queues an event for Application->Run's message loop.
void Post(std::function<void()> event);
// While set, enabling a timer fails as a system with no timers left does.
void SetTimersExhausted(bool exhausted);

// --- the clipboard, as other programs see and change it
enum class Content { Nothing, Text, Picture, SecretText };
void CopyText(std::u16string text);
// Text whose program takes `handedOverAfter` milliseconds to hand it over: until then a read
// finds it still on its way.
void CopyTextFromSlowProgram(std::u16string text, unsigned handedOverAfter);
void CopyPicture();
// Text that a password manager marks secret.
void CopySecretText(std::u16string text);
// Runs `action` just after the program's next successful read, before anything else happens:
// another program copying at that very moment.
void AfterNextRead(std::function<void()> action);
// How often the program has read text off the clipboard.
int ClipboardTextReads();
Content ClipboardContent();
std::u16string ClipboardText();
// How often the program has emptied the clipboard.
int ClipboardClears();
enum class ClipboardOperation { Read, Clear };
// The next operation of this kind cannot open the clipboard at all; the error carries
// `systemMessage`, the system's text for the failure.
void FailNextOpen(ClipboardOperation operation, std::u16string systemMessage = u"Access is denied.");
// Another program holds the clipboard open for the next `milliseconds`.
void HoldClipboard(unsigned milliseconds, std::u16string systemMessage = u"Access is denied.");

// --- the standard error report
struct Report {
  std::u16string Caption;
  std::u16string Text;
  bool ErrorIcon;
  const TForm* Owner;
};
const std::vector<Report>& Reports();
// Runs inside each report while it is open, as the modal box's own message loop would run
// timers and other events behind it.
void WhileReportOpen(std::function<void()> action);

// --- windows, as the user sees them
bool IsVisible(const TForm& form);
// The window is the front one of the desktop (other programs' windows included).
bool IsFrontmost(const TForm& form);
TBounds WindowFrame(const TForm& form);  // position on the screen and outer size
bool HasTaskbarButton(const TForm& form);
// Another program's window comes to the front; stay-on-top windows remain above it.
void ActivateOtherProgram();
void MinimizeWindow(TForm& form);  // the title-bar button
void RestoreWindow(TForm& form);   // the taskbar button
void CloseWindow(TForm& form);     // the close button, the system menu or Alt+F4
// The user replaces the memo's text, as typing, pasting or deleting in it would.
void EditMemo(TMemo& memo, std::vector<std::u16string> lines);

// --- the notification area
// Whether the icon is on show in the notification area.
bool TrayIconShown(const TTrayIcon& icon);
int TrayIconCount();
void DoubleClickTray(TTrayIcon& icon);
// Opens the tray icon's menu at the mouse position, with the application brought to the front.
void RightClickTray(TTrayIcon& icon, int x, int y);
// The popup menu that is open, or nullptr, and where it opened.
const TPopupMenu* OpenMenu();
std::pair<int, int> OpenMenuPosition();
// Chooses an item of the open menu, which closes it.
void ChooseMenuItem(TMenuItem& item);
// Whether the desktop has a notification area at all (it has, unless a test says otherwise).
// A change is a notification area that comes or goes (a panel that ends or starts): every
// tray icon is told, and visible icons are shown in it while it is there.
void SetSystemTrayAvailable(bool available);

}  // namespace memory
