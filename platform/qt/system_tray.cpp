#include "platform/qt/system_tray.h"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/components.h"

namespace qt {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Hosts that register with a watcher apart from them own a name each,
// org.kde.StatusNotifierHost-<pid>[-<n>]: such a watcher may outlive every host (kded5's does,
// when plasmashell ends) and go on saying one is registered. A panel that is its own watcher
// may own no such name (Xfce's status tray does not), and goes with its watcher.
const QString kHostPrefix = QStringLiteral("org.kde.StatusNotifierHost-");
const QString kKded = QStringLiteral("org.kde.kded5");
constexpr int kBusTimeoutMs = 2000;

// Qt gives the menu of a StatusNotifierItem icon a platform menu (the one it exports over
// DBusMenu); an XEmbed icon's menu stays a widget of the program. An icon made only to ask
// tells Qt's choice for the whole run.
TrayKind KindQtChose() {
  QMenu menu;
  QSystemTrayIcon icon;  // goes before the menu it refers to
  icon.setContextMenu(&menu);
  return menu.platformMenu() != nullptr ? TrayKind::StatusNotifierItem : TrayKind::XEmbed;
}

// Asks the session's StatusNotifierWatcher whether a host (a panel that draws the items) is
// registered with it. No watcher on the bus, or no answer, is no host.
QDBusMessage HostRegisteredQuestion() {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  get.setAutoStartService(false);  // asking must not start a watcher that would show nothing
  return get;
}

bool HostRegisteredIn(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

QString OwnerOf(const QDBusConnection& bus, const QString& name) {
  const QDBusReply<QString> owner = bus.interface()->serviceOwner(name);
  return owner.isValid() ? owner.value() : QString();
}

// Whether a host's name is on the bus now.
bool HostNameOn(const QDBusConnection& bus) {
  const QDBusMessage reply =
      bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
               QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QStringList names = reply.arguments().first().toStringList();
  return std::ranges::any_of(names, [](const QString& name) { return name.startsWith(kHostPrefix); });
}

}  // namespace

// The StatusNotifierWatcher and its hosts on the session bus: the watcher's name changing owner
// (a panel that held it ended, or a new one took it), its host signals and a host's name coming
// or going start one question, asked without blocking; only the answer to the latest question
// counts. A tray is there when the watcher says a host is registered and, where hosts own
// names (the watcher is kded5's, or a host's name was seen since the watcher came), one of
// those names is on the bus. (The names are asked of the bus itself, which answers at once;
// only a watcher, another program, could keep the window waiting.)
struct SystemTray::StatusNotifierWatch {
  explicit StatusNotifierWatch(SystemTray& owner) : tray(owner) {
    if (!bus.isConnected()) return;
    watcher.setConnection(bus);
    watcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher.addWatchedService(kWatcherService);
    ask.setSingleShot(true);
    ask.setInterval(0);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceOwnerChanged, &ask, [this] {
      FollowWatcher();
      ask.start();
    });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
      bus.connect(kWatcherService, kWatcherPath, kWatcherService, QString::fromLatin1(signal), &ask,
                  SLOT(start()));
    // A host's name comes or goes (the bus tells of every name: the question sorts them out).
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), &ask, SLOT(start()));
    // Some watchers only change the property.
    bus.connect(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("PropertiesChanged"), &ask, SLOT(start()));
    QObject::connect(&ask, &QTimer::timeout, &owner, [this] { Ask(); });
  }

  bool AskNow() {
    if (!bus.isConnected()) return false;
    FollowWatcher();
    return HostThere(HostRegisteredIn(bus.call(HostRegisteredQuestion(), QDBus::Block, kBusTimeoutMs)));
  }

  // Whose the watcher is, and so whether its hosts own names (quick calls to the bus itself).
  void FollowWatcher() {
    const QString owner = OwnerOf(bus, kWatcherService);
    hostsOwnNames = !owner.isEmpty() && owner == OwnerOf(bus, kKded);
  }

  // Whether a host is there, by the watcher's answer and the hosts' names on the bus now.
  bool HostThere(bool watcherSaysSo) {
    const bool named = HostNameOn(bus);
    hostsOwnNames |= named;
    return watcherSaysSo && (named || !hostsOwnNames);
  }

  void Ask() {
    const unsigned asked = ++latest;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(HostRegisteredQuestion(), kBusTimeoutMs), &tray);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, &tray,
                     [this, asked](QDBusPendingCallWatcher* call) {
                       call->deleteLater();
                       if (asked == latest) tray.SetAvailable(HostThere(HostRegisteredIn(call->reply())));
                     });
  }

  SystemTray& tray;
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusServiceWatcher watcher;
  bool hostsOwnNames = false;  // since the watcher's owner came
  QTimer ask;                  // one question for a burst of signals
  unsigned latest = 0;
};

// The X11 system tray: the owner of the selection _NET_SYSTEM_TRAY_S<screen>, followed on a
// connection of our own. A tray that starts announces itself with a MANAGER message to the
// root window; one that ends destroys the window that owns the selection.
struct SystemTray::XEmbedWatch {
  static std::unique_ptr<XEmbedWatch> Connect(SystemTray& tray) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto watch = std::unique_ptr<XEmbedWatch>(new XEmbedWatch());
    int screenNumber = 0;
    watch->xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(watch->xcb) != 0) return nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(watch->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return nullptr;
    watch->root = screens.data->root;
    watch->selection = watch->Intern("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    watch->manager = watch->Intern("MANAGER");
    if (watch->selection == XCB_NONE || watch->manager == XCB_NONE) return nullptr;
    watch->ListenTo(watch->root);
    watch->notifier =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(watch->xcb), QSocketNotifier::Read);
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated, &tray,
                     [&tray, w = watch.get()] { w->Read(tray); });
    return watch;
  }

  ~XEmbedWatch() {
    notifier.reset();
    if (xcb != nullptr) xcb_disconnect(xcb);
  }

  // Finds the tray's window and listens for its end; whether there is a tray.
  bool Follow() {
    for (;;) {
      xcb_get_selection_owner_reply_t* reply =
          xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, selection), nullptr);
      owner = reply != nullptr ? reply->owner : XCB_NONE;
      std::free(reply);
      if (owner == XCB_NONE) return false;
      if (ListenTo(owner)) return true;
      // It went while we asked: ask again.
    }
  }

  void Read(SystemTray& tray) {
    bool changed;
    do {
      changed = false;
      while (xcb_generic_event_t* event = xcb_poll_for_event(xcb)) {
        changed |= Announces(*event);
        std::free(event);
      }
      if (changed) tray.SetAvailable(Follow());
    } while (changed);  // Follow's answers may have queued more events
    if (xcb_connection_has_error(xcb) != 0) {
      notifier->setEnabled(false);
      tray.SetAvailable(false);
    }
  }

 private:
  XEmbedWatch() = default;

  xcb_atom_t Intern(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        xcb, xcb_intern_atom(xcb, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }

  bool ListenTo(xcb_window_t window) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_generic_error_t* error =
        xcb_request_check(xcb, xcb_change_window_attributes_checked(xcb, window, XCB_CW_EVENT_MASK, &mask));
    const bool listening = error == nullptr;
    std::free(error);
    return listening;
  }

  // A tray that started, or the end of the one followed.
  bool Announces(const xcb_generic_event_t& event) const {
    switch (event.response_type & 0x7f) {
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        return message.type == manager && message.format == 32 && message.data.data32[1] == selection;
      }
      case XCB_DESTROY_NOTIFY: return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == owner;
      default: return false;
    }
  }

  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_atom_t selection = XCB_NONE;
  xcb_atom_t manager = XCB_NONE;
  xcb_window_t owner = XCB_NONE;
  std::unique_ptr<QSocketNotifier> notifier;
};

SystemTray& SystemTray::Instance() {
  static QPointer<SystemTray> instance;
  if (instance.isNull()) instance = new SystemTray();
  return *instance;
}

SystemTray::SystemTray() : QObject(QCoreApplication::instance()), kind_(KindQtChose()) {
  if (kind_ == TrayKind::StatusNotifierItem) {
    statusNotifier_ = std::make_unique<StatusNotifierWatch>(*this);
    available_ = statusNotifier_->AskNow();
  } else {
    xembed_ = XEmbedWatch::Connect(*this);
    available_ = xembed_ != nullptr && xembed_->Follow();
  }
}

SystemTray::~SystemTray() = default;

bool SystemTray::Available() const { return available_; }

void SystemTray::Watch(TTrayIcon* icon) { icons_.push_back(icon); }
void SystemTray::Unwatch(TTrayIcon* icon) { std::erase(icons_, icon); }

void SystemTray::SetAvailable(bool available) {
  if (available == available_) return;
  available_ = available;
  // A handler may destroy icons: tell those still there.
  const std::vector<TTrayIcon*> told = icons_;
  for (TTrayIcon* icon : told) {
    if (std::ranges::find(icons_, icon) != icons_.end()) icon->SystemTrayChanged();
  }
}

}  // namespace qt
