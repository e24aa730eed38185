// Non-visual components: the timer, the tray icon and its popup menu.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

// A message-based timer on the user-interface thread. While enabled and the message loop runs,
// it raises OnTimer once per interval.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* Owner);
  ~TTimer() override;

  unsigned Interval() const;
  void SetInterval(unsigned milliseconds);
  bool Enabled() const;
  // Raises EOutOfResources ("Not enough timers available") when the system has no timer to
  // give; the timer then stays disabled.
  void SetEnabled(bool enabled);

  // One tick, run by the backend's timer: OnTimer at a handler boundary. A tick that comes
  // while the previous one is still running (an error report it raised is a modal message
  // loop, and timers keep firing behind it) returns at once, so ticks never nest.
  void Tick();

  TNotifyEvent OnTimer;

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  bool ticking_ = false;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* Owner);
  ~TMenuItem() override;
  std::u16string Caption() const;
  void SetCaption(std::u16string_view caption);
  // Chooses the item: runs OnClick at a handler boundary.
  void Click();

  TNotifyEvent OnClick;

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* Owner);
  ~TPopupMenu() override;
  void Add(TMenuItem* item);
  int Count() const;
  TMenuItem* Items(int index) const;
  // Opens the menu at a screen position (the mouse position, for the tray).
  void Popup(int x, int y);

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// An icon in the taskbar's notification area. Its picture is the owning form's icon; with no
// hint of its own it shows the application title as its tooltip. A right-click brings the
// application to the foreground and opens PopupMenu at the mouse position; a double-click
// raises OnDblClick. Where the notification area draws the icon's menu itself (a
// StatusNotifierItem host on Linux), PopupMenu is the menu it draws, with the same items and
// captions; such a host reports a click on the icon as an activation and never a double-click,
// and there an activation raises OnDblClick.
class TTrayIcon : public TComponent {
 public:
  explicit TTrayIcon(TComponent* Owner);
  ~TTrayIcon() override;  // removes the icon
  bool Visible() const;
  void SetVisible(bool visible);
  std::u16string Hint() const;
  void SetHint(std::u16string_view hint);
  TPopupMenu* PopupMenu() const;
  void SetPopupMenu(TPopupMenu* menu);
  // The tooltip shown: the hint, or the application title when there is none.
  std::u16string ShownTooltip() const;
  // A double-click on the icon: runs OnDblClick at a handler boundary.
  void DblClick();
  // Whether the desktop has a notification area to show icons in (some Linux desktops have
  // none); without one, hiding a window would leave no way back to it.
  static bool SystemTrayAvailable();
  // The notification area came or went (a panel that ended or restarted, a taskbar that was
  // recreated): runs OnSystemTrayChange at a handler boundary. SystemTrayAvailable() tells
  // which. A visible icon shows again by itself once there is a notification area.
  void SystemTrayChanged();

  TNotifyEvent OnDblClick;
  TNotifyEvent OnSystemTrayChange;

  struct Impl;
  Impl& Native() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
