// Which kind of notification area Qt puts the program's tray icons in, and whether the desktop
// has one of that kind right now.
//
// Qt chooses the kind once per run, when it first makes a tray icon: a StatusNotifierItem on
// the session bus when a StatusNotifierWatcher with a registered host is there (the host then
// draws the icon and its menu itself, from DBusMenu, and reports clicks as activations, never
// as double-clicks), otherwise an XEmbed icon docked in the X11 system tray. Panels come and go
// (a crash, a restart, a session that has none). Qt registers or docks its icons again by
// itself when a tray of its kind comes back; this watches for the same comings and goings, so
// that the program can bring back a window that nothing could show any more. A watcher that
// outlives its hosts (kded5's, when plasmashell ends) is no tray: the hosts' own bus names tell.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

class TTrayIcon;

namespace qt {

enum class TrayKind { StatusNotifierItem, XEmbed };

class SystemTray : public QObject {
 public:
  // The one of the running Qt application, made on first use; it goes with the application.
  static SystemTray& Instance();

  TrayKind Kind() const { return kind_; }
  // Whether a notification area of that kind is there to show the icons.
  bool Available() const;

  // Icons told (TTrayIcon::SystemTrayChanged) each time Available() changes.
  void Watch(TTrayIcon* icon);
  void Unwatch(TTrayIcon* icon);

  ~SystemTray() override;

 private:
  SystemTray();
  void SetAvailable(bool available);

  struct StatusNotifierWatch;
  struct XEmbedWatch;

  TrayKind kind_;
  std::unique_ptr<StatusNotifierWatch> statusNotifier_;
  std::unique_ptr<XEmbedWatch> xembed_;
  bool available_ = false;
  std::vector<TTrayIcon*> icons_;
};

}  // namespace qt
