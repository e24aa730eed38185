"""End-to-end tests of the window as a person meets it: the text area's own menu, what a screen
reader reads of the window, and Qt's texts in the user's language.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_window
"""

import json
import os
import signal
import subprocess
import sys
import time
import unittest

from desktop import Desktop, wait_until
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


ACCESSIBLE_TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "accessible_tree.py")


class AccessibilityTest(ClipstockTestCase):
    """What a screen reader reads, over the desktop's own accessibility bus (at-spi2-core's, which
    the desktop's session bus starts when the program asks for it)."""

    def setUp(self):
        self.desktop = Desktop(tray=False, session_bus=True).__enter__()
        self.addCleanup(self.desktop.close)
        self.desktop.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def accessible_windows(self):
        """The program's windows as a screen reader has them, once the program has registered."""
        def read():
            result = subprocess.run([sys.executable, ACCESSIBLE_TREE, "clipstock"], env=self.desktop.env,
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            applications = json.loads(result.stdout)
            return applications[0]["children"] if applications else None
        return wait_until(read, 15, interval=0.2, what="the program on the accessibility bus")

    def test_the_window_is_a_frame_and_its_controls_have_names_and_descriptions(self):
        self.start()
        windows = self.accessible_windows()
        self.assertEqual([(w["role"], w["name"]) for w in windows], [("frame", IDLE_TITLE)])
        controls = {c["name"]: c for c in windows[0]["children"]}
        expected = {  # name: role, description
            "开始监视": ("push button", ""),
            "结果": ("text", "找到的股票，每只一行：简称和代码"),
            "最小化托盘": ("push button", ""),
            "股票代码": ("list", "内置股票表的全部代码"),
            "股票简称": ("list", "内置股票表的全部简称"),
        }
        self.assertEqual({name: (c["role"], c["description"]) for name, c in controls.items()}, expected)
        for name, first in (("股票代码", "000001"), ("股票简称", "平安银行")):
            self.assertEqual(controls[name]["child_count"], 3213, name)
            self.assertEqual(controls[name]["children"][0]["name"], first, name)

    def test_in_hong_kong_qts_own_texts_are_in_traditional_chinese(self):
        """The error report's button is Qt's: zh_HK reads it from the zh_TW catalogue."""
        self.desktop.env["LANG"] = "zh_HK.UTF-8"
        app = self.start()
        hung = self.desktop.copy_text("平安银行")
        wait_until(lambda: self.desktop.clipboard_text() == "平安银行", 3, what="the copy")
        os.kill(hung.pid, signal.SIGSTOP)  # it owns the clipboard but answers no one
        self.addCleanup(lambda: hung.poll() is None and os.kill(hung.pid, signal.SIGCONT))
        app.press_start_or_pause(MONITORING_TITLE)
        wait_until(app.reports, 4, what="the error report")

        def report_buttons():
            def buttons(node):
                own = [node["name"]] if node["role"] == "push button" else []
                return own + [name for child in node["children"] for name in buttons(child)]
            return [name for w in self.accessible_windows() if w["role"] == "alert" for name in buttons(w)]
        self.assertEqual(wait_until(report_buttons, 5, what="the report on the accessibility bus"), ["確定"])

if __name__ == "__main__":
    unittest.main()
