"""End-to-end tests of the real clipstock program's tray icon in a Wayland session.

The program's window is on Xwayland and its icon is a StatusNotifierItem on the session bus;
waybar's tray, on sway, draws the icon and its menu (from DBusMenu) and reports a click on the
icon as an activation. The tests click the bar with the pointer as a user does and read what
the bar reads over D-Bus.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_wayland_tray
"""

import os
import sys
import time
import unittest

from test_wayland import Clipstock
from wayland_desktop import SwayWithBar, crash, wait_until

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qt"))
from status_notifier import EXIT, HIDE, SHOW, Bus, StatusNotifierItem  # noqa: E402
from test_clipstock import BUTTON2  # noqa: E402  最小化托盘

# Where the user clicks on the output: the program's icon, the only one in the tray at the left
# end of the bar; the items of the menu the bar opens at the pointer, as offsets from it.
ICON = (10, 13)
MENU_ITEM_OFFSETS = {HIDE: (40, 8), SHOW: (40, 8), EXIT: (40, 24)}


class WaybarTest(unittest.TestCase):
    def setUp(self):
        self.desktop = SwayWithBar().__enter__()
        self.addCleanup(self.desktop.close)
        self.bar = self.desktop.start_waybar()
        self.bus = Bus(self.desktop)
        self.app = Clipstock(self.desktop)
        name = wait_until(lambda: self.bus.item_of(self.app.process.pid), 10, what="the item in the tray")
        self.item = StatusNotifierItem(self.bus, name)

    def shown(self):
        return self.app.window in self.desktop.visible_windows("--pid", str(self.app.process.pid))

    def assert_on_screen(self, what):
        wait_until(self.shown, 3, what=what)
        wait_until(lambda: self.desktop.focused() == "clipstock", 3, what=f"{what}: focused")

    def assert_hidden(self, what):
        wait_until(lambda: not self.shown(), 3, what=what)

    def click_icon(self, button=1):
        self.desktop.click_output(*ICON, button)

    def choose_from_menu(self, label):
        """Right-clicks the icon and clicks `label` in the menu the bar draws."""
        self.assertIn(label, self.item.labels())
        self.click_icon(button=3)
        time.sleep(0.5)  # the bar reads the menu and opens it
        dx, dy = MENU_ITEM_OFFSETS[label]
        self.desktop.click_output(ICON[0] + dx, ICON[1] + dy)

    def hide_to_tray(self):
        self.desktop.click(self.app.window, *BUTTON2)
        self.assert_hidden("the window to hide on 最小化托盘")

    def test_clicks_on_the_icon_and_its_menu_hide_show_and_exit(self):
        self.assertEqual(self.item.menu_path(), "/MenuBar", "the menu is exported")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])
        self.click_icon()
        self.assert_hidden("the window to hide on a click")
        self.assertEqual(self.item.labels(), [SHOW, EXIT])
        self.click_icon()
        self.assert_on_screen("the window back on a click")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])

        self.choose_from_menu(HIDE)
        self.assert_hidden("the window to hide from the bar's menu")
        self.choose_from_menu(SHOW)
        self.assert_on_screen("the window back from the bar's menu")

        self.hide_to_tray()
        self.click_icon()
        self.assert_on_screen("the window back after 最小化托盘")
        self.hide_to_tray()
        self.choose_from_menu(EXIT)
        self.assertEqual(self.app.process.wait(5), 0, "clipstock did not end normally")

    def test_the_bar_killed_while_hidden(self):
        self.hide_to_tray()
        crash(self.bar)
        self.assert_on_screen("the window back when the bar is gone")
        self.assertEqual(self.item.labels(), [HIDE, EXIT])

        self.bar = self.desktop.start_waybar()
        wait_until(lambda: self.bus.item_of(self.app.process.pid), 10, what="the item in the new bar")
        self.hide_to_tray()
        self.click_icon()
        self.assert_on_screen("the window back from the new bar")


if __name__ == "__main__":
    unittest.main()
