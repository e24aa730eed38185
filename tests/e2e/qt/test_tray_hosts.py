"""End-to-end tests of the real clipstock program with tray hosts that come and go.

A StatusNotifierItem host: an Xfce panel (its status tray) on the desktop's own session bus. It
draws the program's icon and menu itself, from what the program exports over D-Bus, and
reports a click on the icon as an activation. The tests use it as the user does (clicks on the
icon and on the menu the panel draws) and read what it reads (the item's properties and the
menu's layout over DBusMenu), and call the item and its menu as other hosts do. An XEmbed tray
host: trayer, or the same panel, which docks XEmbed icons too.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_tray_hosts
"""

import re
import signal
import time
import unittest

from desktop import Desktop, crash, wait_until
from status_notifier import EXIT, HIDE, SHOW, Bus, StatusNotifierItem
from test_clipstock import BUTTON2, Clipstock


class Panel:
    """The Xfce panel and its status tray, on screen."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = desktop.start_xfce4_panel()

    def crash(self):
        crash(self.process)

    def _tray_windows(self):
        return self.desktop.visible_windows("--class", "Wrapper-2.0")

    def tray(self):
        """The status tray's window in the panel (the panel runs along the top)."""
        for window in self._tray_windows():
            x, y, width, height = self.desktop.geometry(window)
            if y == 0 and height <= 40:
                return window
        return None

    def click_icon(self, button=1):
        """Clicks the only icon the tray holds: the program's."""
        tray = wait_until(self.tray, 5, what="the panel's status tray")
        x, y, width, height = self.desktop.geometry(tray)
        self.desktop.click(tray, width // 2, height // 2, button)

    def choose_from_menu(self, position):
        """Right-clicks the icon and chooses the item at `position` (1 = first) of the menu the
        panel draws."""
        before = set(self._tray_windows())
        self.click_icon(button=3)
        menu = wait_until(lambda: set(self._tray_windows()) - before, 5, what="the panel's menu")
        time.sleep(0.3)  # the menu takes the keyboard just after it appears
        for key in ["Down"] * position + ["Return"]:
            self.desktop.keys(key)
            time.sleep(0.1)
        wait_until(lambda: not (set(self._tray_windows()) & menu), 5, what="the panel's menu to close")


class TrayHostTestCase(unittest.TestCase):
    session_bus = False

    def setUp(self):
        self.desktop = Desktop(tray=False, session_bus=self.session_bus).__enter__()
        self.addCleanup(self.desktop.close)

    def start(self):
        return Clipstock(self.desktop)

    def iconic(self, app):
        return "Iconic" in self.desktop.property(app.window, "WM_STATE")

    def assert_on_screen(self, app, what):
        """The window is mapped, not minimized, and the active window."""
        wait_until(app.shown, 3, what=what)
        time.sleep(0.3)  # a window mapped iconic would be unmapped again by now
        self.assertTrue(app.shown(), what)
        self.assertFalse(self.iconic(app), f"{what}: it is minimized")
        wait_until(lambda: self.active_window() == app.window, 3, what=f"{what}: in front")

    def active_window(self):
        found = re.search(r"window id # (0x[0-9a-f]+)", self.desktop.x("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return int(found.group(1), 16) if found else None

    def hide_to_tray(self, app):
        app.click(BUTTON2)  # 最小化托盘
        wait_until(lambda: not app.shown(), 3, what="the window to hide")

    def press_hide_and_see_it_minimized(self, app):
        """最小化托盘 on a desktop without a tray: the window goes to the taskbar instead."""
        app.click(BUTTON2)
        wait_until(lambda: self.iconic(app), 3, what="the window to be minimized")

    def restore_from_taskbar(self, app):
        self.desktop.activate(app.window)
        wait_until(lambda: not self.iconic(app), 3, what="the window to be restored")
        time.sleep(0.3)  # the program takes clicks once it has seen itself restored


class StatusNotifierTest(TrayHostTestCase):
    session_bus = True

    def setUp(self):
        super().setUp()
        self.bus = Bus(self.desktop)
        self.panel = Panel(self.desktop)

    def start(self):
        app = super().start()
        name = wait_until(lambda: self.bus.item_of(app.process.pid), 10, what="the item to be registered")
        self.item = StatusNotifierItem(self.bus, name)
        self.assertIsNone(app.tray_icon(), "a StatusNotifierItem has no window of its own")
        return app

    def test_the_host_draws_the_menu_and_its_items_hide_show_and_exit(self):
        app = self.start()
        self.assertEqual(self.item.menu_path(), "/MenuBar", "the menu is exported")
        self.assertEqual([(label, enabled, visible) for _, label, enabled, visible in self.item.menu()],
                         [(HIDE, True, True), (EXIT, True, True)])

        self.panel.choose_from_menu(1)  # 隐藏窗口, on the panel's menu
        wait_until(lambda: not app.shown(), 3, what="the window to hide from the panel's menu")
        wait_until(lambda: self.item.labels() == [SHOW, EXIT], 3, what="the caption 显示窗口")

        self.item.click(SHOW)  # as a host reports the user's choice
        self.assert_on_screen(app, "the window back from the menu")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])
        self.item.click(HIDE)
        wait_until(lambda: not app.shown(), 3, what="the window to hide")
        self.assertEqual(self.item.labels(), [SHOW, EXIT])

        self.panel.choose_from_menu(2)  # 退出程序, while hidden
        self.assertEqual(app.exited(5), 0, "clipstock did not end normally")
        wait_until(lambda: "StatusNotifierItem" not in self.bus.watcher_property("RegisteredStatusNotifierItems"),
                   5, what="the item to leave the tray")

    def test_activating_the_icon_hides_and_shows_the_window(self):
        app = self.start()
        self.panel.click_icon()  # the panel reports a click as an activation
        wait_until(lambda: not app.shown(), 3, what="the window to hide on a click")
        self.assertEqual(self.item.labels(), [SHOW, EXIT])
        self.panel.click_icon()
        self.assert_on_screen(app, "the window back on a click")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])

        self.hide_to_tray(app)
        self.assertEqual(self.item.labels(), [SHOW, EXIT])
        self.item.activate()  # as other hosts call it
        self.assert_on_screen(app, "the window back after 最小化托盘")

    def test_tray_host_killed_while_hidden(self):
        app = self.start()
        self.hide_to_tray(app)
        self.panel.crash()
        self.assert_on_screen(app, "the window back when the panel is gone")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])
        self.press_hide_and_see_it_minimized(app)
        self.assertIsNone(app.process.poll())

        self.panel = Panel(self.desktop)
        wait_until(lambda: self.bus.item_of(app.process.pid), 10, what="the item in the new panel")
        self.restore_from_taskbar(app)
        self.hide_to_tray(app)
        self.panel.click_icon()
        self.assert_on_screen(app, "the window back from the new panel")


class XEmbedTest(TrayHostTestCase):
    def test_tray_host_killed_while_hidden(self):
        trayer = self.desktop.start_trayer()
        app = self.start()
        wait_until(app.tray_icon, 10, what="the tray icon")
        self.hide_to_tray(app)
        crash(trayer)
        self.assert_on_screen(app, "the window back when the tray is gone")
        self.press_hide_and_see_it_minimized(app)

        self.desktop.start_trayer()
        wait_until(app.tray_icon, 10, what="the icon in the new tray")
        self.restore_from_taskbar(app)
        self.hide_to_tray(app)
        app.double_click_tray()
        self.assert_on_screen(app, "the window back from the new tray")

    def test_a_window_minimized_from_its_title_bar_comes_back_on_screen(self):
        self.desktop.start_trayer()
        app = self.start()
        wait_until(app.tray_icon, 10, what="the tray icon")
        self.desktop.x("xdotool", "windowminimize", "--sync", str(app.window))
        wait_until(lambda: self.iconic(app), 3, what="the window to be minimized")
        app.double_click_tray()  # the window counts as shown: the toggle hides it
        wait_until(lambda: "WM_STATE:  not found" in self.desktop.property(app.window, "WM_STATE"), 3,
                   what="the window to be hidden")
        app.double_click_tray()
        self.assert_on_screen(app, "the window back from the tray")

    def test_a_click_does_nothing_and_a_right_click_opens_the_menu_at_the_mouse(self):
        self.desktop.start_trayer()
        app = self.start()
        icon = wait_until(app.tray_icon, 10, what="the tray icon")
        self.desktop.click(icon, 8, 8)
        time.sleep(0.7)
        self.assertTrue(app.shown(), "a single click hid the window")

        windows = lambda: set(self.desktop.visible_windows("--pid", str(app.process.pid)))
        before = windows()
        self.desktop.click(icon, 8, 8, button=3)
        menu = wait_until(lambda: windows() - before - {app.window}, 5, what="the tray menu")
        mouse = re.search(r"x:(\d+) y:(\d+)", self.desktop.x("xdotool", "getmouselocation"))
        menu_x, menu_y, _, _ = self.desktop.geometry(menu.pop())
        # The menu opens at the mouse, moved only as far as it takes to stay on the screen.
        self.assertLessEqual(abs(menu_x - int(mouse.group(1))) + abs(menu_y - int(mouse.group(2))), 200)
        wait_until(lambda: self.active_window() == app.window, 3, what="the program in front")
        self.desktop.keys("Escape")


class StuckMinimizedTest(TrayHostTestCase):
    """No tray at first: 最小化托盘 minimizes. Then a panel starts: the program's icon (XEmbed:
    Qt chose so when there was no host) docks in it, and the window hidden to it comes back on
    screen, not minimized."""

    session_bus = True

    def test_a_window_minimized_before_the_tray_came_returns_on_screen(self):
        app = self.start()
        self.assertIsNone(app.tray_icon())
        self.press_hide_and_see_it_minimized(app)
        Panel(self.desktop)
        wait_until(app.tray_icon, 10, what="the icon in the panel's tray")
        self.restore_from_taskbar(app)
        self.hide_to_tray(app)
        app.double_click_tray()
        self.assert_on_screen(app, "the window back from the tray")


def stop_on_termination(*_):
    raise SystemExit("terminated")  # so that every desktop is closed on the way out


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop_on_termination)
    unittest.main()
