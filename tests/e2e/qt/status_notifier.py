"""A StatusNotifierItem and its menu as tray hosts see them on the session bus: the item's
properties, the menu's layout over DBusMenu, and the calls a host makes when the user clicks.
Through gdbus, run on a desktop (an X11 one, or a Wayland one as its user)."""

import re

HIDE, SHOW, EXIT = "隐藏窗口", "显示窗口", "退出程序"
WATCHER = ("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")


class Bus:
    """The desktop's session bus, as a tray host talks to it (through gdbus)."""

    def __init__(self, desktop):
        self.desktop = desktop

    def call(self, dest, path, method, *args, check=True):
        return self.desktop.x("gdbus", "call", "--session", "--dest", dest, "--object-path", path,
                              "--method", method, "--", *args, check=check)

    def watcher_property(self, name):
        return self.call(*WATCHER, "org.freedesktop.DBus.Properties.Get", WATCHER[0], name, check=False)

    def host_registered(self):
        """Whether a StatusNotifierWatcher with a host registered is on the bus."""
        return "true" in self.watcher_property("IsStatusNotifierHostRegistered")

    def pid_of(self, name):
        out = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID", name, check=False)
        found = re.search(r"uint32 (\d+)", out)
        return int(found.group(1)) if found else None

    def item_of(self, pid):
        """The bus name of the StatusNotifierItem that process `pid` registered, or None."""
        for name in re.findall(r"'(:[\d.]+)/StatusNotifierItem'",
                               self.watcher_property("RegisteredStatusNotifierItems")):
            if self.pid_of(name) == pid:
                return name
        return None


class StatusNotifierItem:
    """The program's icon on the bus, as a host sees it."""

    def __init__(self, bus, name):
        self.bus, self.name = bus, name

    def property(self, name):
        return self.bus.call(self.name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                             "org.kde.StatusNotifierItem", name)

    def menu_path(self):
        return re.search(r"objectpath '([^']*)'", self.property("Menu")).group(1)

    def menu(self):
        """The menu's items as a host draws them: (id, label, enabled, visible), in order."""
        layout = self.bus.call(self.name, self.menu_path(), "com.canonical.dbusmenu.GetLayout",
                               "0", "-1", "@as []")
        items = []
        for item_id, properties in re.findall(r"<\((\d+), \{([^}]*)\}", layout):
            label = re.search(r"'label': <'([^']*)'>", properties)
            flag = lambda name: f"'{name}': <false>" not in properties
            items.append((int(item_id), label.group(1) if label else "", flag("enabled"), flag("visible")))
        return items

    def labels(self):
        return [label for _, label, _, _ in self.menu()]

    def click(self, label):
        """Chooses a menu item as a host does when the user clicks it: a DBusMenu "clicked"."""
        item_id = next(item_id for item_id, text, _, _ in self.menu() if text == label)
        self.bus.call(self.name, self.menu_path(), "com.canonical.dbusmenu.Event",
                      str(item_id), "clicked", "<0>", "uint32 0")

    def activate(self):
        self.bus.call(self.name, "/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "0", "0")
