"""End-to-end tests of the window as a person meets it: the text area's own menu, what a screen
reader reads of the window, and Qt's texts in the user's language.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_window
"""

import time
import unittest

from desktop import wait_until
from test_clipstock import (IDLE_TITLE, LINE_GUONONG, LINE_PINGAN, MEMO1, MONITORING_TITLE,
                            ClipstockTestCase)


class ContextMenuTest(ClipstockTestCase):
    def open_memo_menu(self, app):
        """Right-clicks in Memo1; returns the menu's window once it is on screen."""
        windows = lambda: set(self.desktop.visible_windows("--pid", str(app.process.pid)))
        before = windows()
        app.click(MEMO1, button=3)
        menu = wait_until(lambda: windows() - before, 3, what="the text area's menu")
        return menu.pop()

    def test_the_text_areas_menu_stays_open_and_copies_the_lines_while_paused(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("平安银行与国农科技"))
        app.press_start_or_pause(IDLE_TITLE)
        self.desktop.activate(app.window)
        app.click(MEMO1)
        self.desktop.keys("ctrl+a")
        menu = self.open_memo_menu(app)
        time.sleep(0.5)
        self.assertTrue(self.desktop.is_viewable(menu), "the menu closed by itself")
        self.desktop.keys("c")  # its Copy item, by its underlined letter
        wait_until(lambda: not self.desktop.is_viewable(menu), 3, what="the menu to close")
        self.assertEqual(wait_until(self.desktop.clipboard_text, 3, what="the copied lines"),
                         f"{LINE_PINGAN}\n{LINE_GUONONG}\n")
        time.sleep(1.0)  # two polls: paused, the copy stays
        self.assertEqual(self.desktop.clipboard_text(), f"{LINE_PINGAN}\n{LINE_GUONONG}\n")


if __name__ == "__main__":
    unittest.main()
