"""End-to-end tests of the real clipstock program on an X11 desktop with a tray.

The program is driven only as a user and the user's other programs would drive it: clicks and
keys through the X server, copies and pastes through the X11 clipboard. The window's text is
read by selecting Memo1's text and copying it, while monitoring is paused.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_clipstock
"""

import os
import signal
import subprocess
import sys
import time
import unittest

from desktop import DESIGN_HEIGHT, DESIGN_WIDTH, Desktop, DesktopError, Pinger, stop, wait_until

BINARY = os.environ.get("CLIPSTOCK_BINARY", "clipstock")

APPLICATION_TITLE = "clipstock"  # the executable's name
IDLE_TITLE = "剪贴板中股票代码监视"
MONITORING_TITLE = "剪贴板监视中……"
LINE_PINGAN = "股票：平安银行       代码： 000001"
LINE_GUONONG = "股票：国农科技       代码： 000004"

# Where the user clicks, in the window's 96-DPI layout.
BUTTON1 = (239 + 32, 8 + 12)
BUTTON2 = (229 + 45, 243 + 12)
MEMO1 = (8 + 100, 8 + 200)

CLEARED_WITHIN = 1.0  # seconds: two polls of 500 ms, less the time the copy took


class Clipstock:
    """The running program on a desktop."""

    def __init__(self, desktop, process=None):
        """The program started on `desktop`, or `process` when it is started otherwise."""
        self.desktop = desktop
        self.process = process or desktop.spawn([BINARY])
        self.window = wait_until(self._find_window, 10, what="the main window")
        x, y, width, height = desktop.geometry(self.window)
        self.scale = width / DESIGN_WIDTH
        if desktop.tray:
            wait_until(self.tray_icon, 10, what="the tray icon")

    def _find_window(self):
        if self.process.poll() is not None:
            raise DesktopError(f"clipstock exited with {self.process.returncode}")
        for window in self.desktop.visible_windows("--pid", str(self.process.pid)):
            if self.desktop.window_name(window) in (IDLE_TITLE, MONITORING_TITLE):
                return window
        return None

    def click(self, point, button=1):
        self.desktop.click(self.window, round(point[0] * self.scale), round(point[1] * self.scale), button)

    def title(self):
        return self.desktop.window_name(self.window)

    def shown(self):
        return self.desktop.is_viewable(self.window)

    def tray_icon(self):
        """The program's icon in the tray host: its only small window."""
        for window in self.desktop.visible_windows("--pid", str(self.process.pid)):
            if window != self.window and self.desktop.geometry(window)[2] <= 64:
                return window
        return None

    def press_start_or_pause(self, expected_title):
        self.click(BUTTON1)
        wait_until(lambda: self.title() == expected_title, 3, what=f"the title {expected_title}")

    def choose_from_tray_menu(self, position):
        """Right-clicks the tray icon and chooses the menu's item at `position` (1 = first)."""
        icon = wait_until(self.tray_icon, 5, what="the tray icon")
        windows = lambda: set(self.desktop.visible_windows("--pid", str(self.process.pid)))
        before = windows()
        self.desktop.click(icon, 8, 8, button=3)
        try:
            menu = wait_until(lambda: windows() - before - {self.window}, 2.5, what="the tray menu")
        except DesktopError:
            # With many desktops running at once, about one right-click in ten right after the
            # window was hidden opened no menu (cause not found); a user would click again.
            self.desktop.click(icon, 8, 8, button=3)
            menu = wait_until(lambda: windows() - before - {self.window}, 5, what="the tray menu")
        time.sleep(0.2)  # the menu takes the keyboard just after it appears
        for key in ["Down"] * position + ["Return"]:
            self.desktop.keys(key)
            time.sleep(0.1)
        wait_until(lambda: not (windows() & menu), 5, what="the tray menu to close")

    def double_click_tray(self):
        icon = wait_until(self.tray_icon, 5, what="the tray icon")
        self.desktop.click(icon, 8, 8, repeat=2)

    def memo_lines(self):
        """Memo1's lines, as the user gets them: select all of it and copy (monitoring paused)."""
        self.desktop.activate(self.window)
        self.click(MEMO1)
        self.desktop.keys("ctrl+a", "ctrl+c")
        text = wait_until(self.desktop.clipboard_text, 3, what="Memo1's text on the clipboard")
        return text.splitlines()

    def reports(self):
        """The error reports that are open: the program's windows titled with its name."""
        return [w for w in self.desktop.visible_windows("--pid", str(self.process.pid))
                if w != self.window and self.desktop.window_name(w) == APPLICATION_TITLE
                and self.desktop.geometry(w)[2] > 64]  # not the tray icon

    def dismiss_report(self):
        report = wait_until(self.reports, 3, what="a report")[0]
        self.desktop.activate(report)
        self.desktop.keys("Return")
        wait_until(lambda: not self.reports(), 3, what="the report to close")

    def exited(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None


class ClipstockTestCase(unittest.TestCase):
    tray = True

    def setUp(self):
        self.desktop = Desktop(tray=self.tray).__enter__()
        self.addCleanup(self.desktop.close)

    def start(self):
        return Clipstock(self.desktop)

    def copy_and_see_it_taken(self, copy):
        """Another program copies; the program must take it off the clipboard within a second."""
        started = time.monotonic()
        copier = copy()
        # The copier serves its copy until another program takes the clipboard from it.
        try:
            copier.wait(CLEARED_WITHIN + 2)
        except subprocess.TimeoutExpired:
            self.fail("the copy was not taken off the clipboard")
        taken_after = time.monotonic() - started
        self.assertLess(taken_after, CLEARED_WITHIN, "the clipboard was emptied too late")
        self.assertIsNone(self.desktop.clipboard(), "the clipboard still holds text")
        self.assertIsNone(self.desktop.clipboard("image/png"), "the clipboard still holds a picture")

    def copy_and_see_it_stay(self, text):
        copier = self.desktop.copy_text(text)
        wait_until(lambda: self.desktop.clipboard_text() == text, 3, what="the copy")
        time.sleep(1.5)  # three polls
        self.assertIsNone(copier.poll(), "the copy was taken off the clipboard")
        self.assertEqual(self.desktop.clipboard_text(), text)

    def assert_ends(self, app):
        self.assertEqual(app.exited(5), 0, "clipstock did not end normally")
        self.assertEqual(self.desktop.visible_windows("--pid", str(app.process.pid)), [],
                         "a window or the tray icon is left")


class StartUpTest(ClipstockTestCase):
    def test_window_at_start(self):
        app = self.start()
        self.assertEqual(app.title(), IDLE_TITLE)
        x, y, width, height = self.desktop.geometry(app.window)
        self.assertEqual((width, height), (DESIGN_WIDTH, DESIGN_HEIGHT))  # a 96-DPI screen
        left, right, top, bottom = map(int, self.desktop.property(
            app.window, "_NET_FRAME_EXTENTS").split("=")[1].split(","))
        screen_width, screen_height = self.desktop.screen_size()
        self.assertLessEqual(abs((x - left) + (left + width + right) / 2 - screen_width / 2), 1.5)
        self.assertLessEqual(abs((y - top) + (top + height + bottom) / 2 - screen_height / 2), 1.5)
        self.assertIn("_NET_WM_STATE_ABOVE", self.desktop.property(app.window, "_NET_WM_STATE"))
        actions = self.desktop.property(app.window, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("MINIMIZE", "CLOSE", "MOVE"):
            self.assertIn("_NET_WM_ACTION_" + action, actions)
        for action in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"):
            self.assertNotIn("_NET_WM_ACTION_" + action, actions)
        self.assertIn("Icon (128 x 128)", self.desktop.property(app.window, "_NET_WM_ICON"))
        self.assertIsNotNone(wait_until(app.tray_icon, 5, what="the tray icon"))

    def test_start_up_empties_the_clipboard_and_copies_stay_until_start(self):
        earlier = self.desktop.copy_text("早盘平安银行高开")
        wait_until(self.desktop.clipboard_text, 3, what="the earlier copy")
        self.start()
        wait_until(lambda: earlier.poll() is not None, 3, what="the clipboard to be taken")
        self.assertIsNone(self.desktop.clipboard())
        self.copy_and_see_it_stay("午后平安银行回落")


class MonitoringTest(ClipstockTestCase):
    def test_copies_are_scanned_and_emptied_while_monitoring(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("今日平安银行放量上涨"))
        self.copy_and_see_it_taken(self.desktop.copy_picture)
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("平安银行又一次"))
        app.press_start_or_pause(IDLE_TITLE)
        self.copy_and_see_it_stay("国农科技公告")
        self.assertEqual(app.memo_lines(), [LINE_PINGAN])


    def test_a_copy_from_a_program_that_stopped_answering_does_not_freeze_the_window(self):
        app = self.start()
        hung = self.desktop.copy_text("平安银行")
        wait_until(lambda: self.desktop.clipboard_text() == "平安银行", 3, what="the copy")
        os.kill(hung.pid, signal.SIGSTOP)  # it owns the clipboard but answers no one
        self.addCleanup(lambda: hung.poll() is None and os.kill(hung.pid, signal.SIGCONT))
        pinger = Pinger(self.desktop, app.window)
        app.press_start_or_pause(MONITORING_TITLE)
        # The read fails after 2 seconds: one report, and the copy is left where it is.
        wait_until(app.reports, 4, what="the error report")
        time.sleep(1.5)  # three polls behind the open report
        self.assertEqual(len(app.reports()), 1, "ticks behind an open report must not open another")
        self.assertLess(pinger.stop(), 0.3, "the window stopped answering")
        app.dismiss_report()
        started = time.monotonic()
        app.press_start_or_pause(IDLE_TITLE)
        self.assertLess(time.monotonic() - started, 1.0, "the window did not respond at once")
        os.kill(hung.pid, signal.SIGCONT)
        # It still holds its copy, unread and not emptied; the next ticks read it.
        self.assertEqual(self.desktop.clipboard_text(), "平安银行")
        self.assertIsNone(hung.poll())
        app.press_start_or_pause(MONITORING_TITLE)
        wait_until(lambda: hung.poll() is not None, 3, what="the copy to be taken")
        app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(app.memo_lines(), [LINE_PINGAN])
        self.assertEqual(app.reports(), [])


class TrayTest(ClipstockTestCase):
    def test_hidden_window_keeps_monitoring(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        app.click(BUTTON2)  # 最小化托盘
        wait_until(lambda: not app.shown(), 3, what="the window to hide")
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("平安银行"))
        app.choose_from_tray_menu(1)  # 显示窗口
        wait_until(app.shown, 3, what="the window to come back")
        app.choose_from_tray_menu(1)  # 隐藏窗口
        wait_until(lambda: not app.shown(), 3, what="the window to hide from the menu")
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("国农科技"))
        app.double_click_tray()
        wait_until(app.shown, 3, what="the window to come back on a double-click")
        self.assertEqual(app.title(), MONITORING_TITLE)
        app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(app.memo_lines(), [LINE_PINGAN, LINE_GUONONG])

    def test_exit_from_the_tray_menu_while_hidden(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        app.click(BUTTON2)
        wait_until(lambda: not app.shown(), 3, what="the window to hide")
        app.choose_from_tray_menu(2)  # 退出程序
        self.assert_ends(app)

    def test_closing_the_window_ends_the_program(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        self.desktop.activate(app.window)
        self.desktop.keys("alt+F4")
        self.assert_ends(app)


class NoTrayTest(ClipstockTestCase):
    tray = False

    def test_without_a_tray_hiding_minimizes(self):
        app = self.start()
        app.click(BUTTON2)
        wait_until(lambda: "Iconic" in self.desktop.property(app.window, "WM_STATE"), 3,
                   what="the window to be minimized")
        self.assertIsNone(app.tray_icon())
        self.assertIsNone(app.process.poll())


def stop_on_termination(*_):
    raise SystemExit("terminated")  # so that every desktop is closed on the way out


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop_on_termination)
    unittest.main()
