"""End-to-end tests of the real clipstock program in Wayland sessions.

The program runs as it does in a user's Wayland session: on Xwayland (QT_QPA_PLATFORM=xcb,
DISPLAY of the compositor's Xwayland) with WAYLAND_DISPLAY set. Its window is driven through
Xwayland (xdotool); the user's other programs are native Wayland programs: foot holds the focus,
wl-copy and wl-paste copy and paste, and wayland_offer copies as a password manager does.
Memo1's text is read by selecting it and copying it, while monitoring is paused.

    CLIPSTOCK_BINARY=build/.../ui/clipstock CLIPSTOCK_WAYLAND_OFFER=build/.../wayland_offer \\
        python3 -m unittest test_wayland
"""

import os
import signal
import subprocess
import time
import unittest

from wayland_desktop import Cage, DesktopError, Pinger, Sway, wait_until

BINARY = os.environ.get("CLIPSTOCK_BINARY", "clipstock")
OFFER = os.environ.get("CLIPSTOCK_WAYLAND_OFFER", "wayland_offer")

APPLICATION_TITLE = "clipstock"  # the executable's name: the error report's caption
IDLE_TITLE = "剪贴板中股票代码监视"
MONITORING_TITLE = "剪贴板监视中……"
LINE_MAOTAI = "股票：贵州茅台       代码： 600519"
LINE_PINGAN = "股票：平安银行       代码： 000001"
LINE_WULIANGYE = "股票：五粮液       代码： 000858"

# Where the user clicks, in the window's 96-DPI layout.
BUTTON1 = (239 + 32, 8 + 12)
MEMO1 = (8 + 100, 8 + 200)

TAKEN_WITHIN = 2.5  # seconds: a few polls of 500 ms, and the time the copy and its end take
POLLS = 1.5  # seconds: three polls


class Clipstock:
    """The running program, its window on the desktop's Xwayland."""

    def __init__(self, desktop):
        self.desktop = desktop
        self.process = desktop.spawn([desktop.installed(BINARY)], env={"QT_QPA_PLATFORM": "xcb"})
        self.window = wait_until(self._find_window, 15, what="the main window")

    def _find_window(self):
        if self.process.poll() is not None:
            raise DesktopError(f"clipstock exited with {self.process.returncode}: "
                               f"{self.desktop.log('clipstock')[-2000:]}")
        for window in self.desktop.visible_windows("--pid", str(self.process.pid)):
            if self.desktop.window_name(window) in (IDLE_TITLE, MONITORING_TITLE):
                return window
        return None

    def title(self):
        return self.desktop.window_name(self.window)

    def press_start_or_pause(self, expected_title):
        self.desktop.click(self.window, *BUTTON1)
        wait_until(lambda: self.title() == expected_title, 3, what=f"the title {expected_title}")

    def memo_lines(self):
        """Memo1's lines, as the user gets them: select all of it and copy (monitoring paused;
        the window must have the focus). Pasted by an X11 program, from this window itself."""
        before = self.desktop.x_clipboard_text()
        self.desktop.click(self.window, *MEMO1)
        self.desktop.keys("ctrl+a", "ctrl+c")
        return self.desktop.x_clipboard_change(before, "Memo1's text").splitlines()

    def reports(self):
        """The error reports that are open: the program's windows titled with its name."""
        return [w for w in self.desktop.visible_windows("--pid", str(self.process.pid))
                if w != self.window and self.desktop.window_name(w) == APPLICATION_TITLE]

    def focus_report(self):
        wait_until(self.reports, 3, what="a report")
        self.desktop.focus(f'[class="clipstock" title="^{APPLICATION_TITLE}$"]')

    def dismiss_report(self):
        self.focus_report()
        self.desktop.keys("Return")
        wait_until(lambda: not self.reports(), 3, what="the report to close")


class WaylandTestCase(unittest.TestCase):
    desktop_class = None

    def setUp(self):
        self.desktop = self.desktop_class().__enter__()
        self.addCleanup(self.desktop.close)

    def assert_taken(self, copier, what):
        """The copying program loses the clipboard soon: the program has emptied it."""
        try:
            copier.wait(TAKEN_WITHIN)
        except subprocess.TimeoutExpired:
            self.fail(f"{what} was not taken off the clipboard")
        self.assertIsNone(self.desktop.paste(), f"the clipboard still holds something after {what}")

    def assert_stays(self, copier, text):
        time.sleep(POLLS)
        self.assertIsNone(copier.poll(), f"the copy of {text} was taken off the clipboard")
        self.assertEqual(self.desktop.paste_text(), text)

    def copy_text_and_wait(self, text):
        copier = self.desktop.copy_text(text)
        wait_until(lambda: copier.poll() is not None or self.desktop.paste_text() == text, 3,
                   what=f"the copy of {text}")
        return copier


class DataControlTest(WaylandTestCase):
    """sway offers zwlr_data_control_manager_v1: the program reads and empties the clipboard
    through it, whichever window has the focus."""

    desktop_class = Sway

    def start_with_a_wayland_window_focused(self):
        app = Clipstock(self.desktop)
        self.desktop.terminal()
        wait_until(lambda: self.desktop.focused() == "clipstock-test-foot", 10, what="foot's focus")
        return app

    def test_copies_from_wayland_are_scanned_and_emptied_while_a_wayland_window_has_focus(self):
        self.desktop.terminal()
        earlier = self.copy_text_and_wait("早盘五粮液高开")
        app = Clipstock(self.desktop)
        self.assert_taken(earlier, "a copy made before the start")  # start-up empties the clipboard
        self.desktop.focus('[app_id="clipstock-test-foot"]')
        wait_until(lambda: self.desktop.focused() == "clipstock-test-foot", 10, what="foot's focus")
        app.press_start_or_pause(MONITORING_TITLE)
        self.assert_taken(self.desktop.copy_text("今日贵州茅台涨停"), "a text")
        self.assert_taken(self.desktop.copy_picture(), "a picture")
        self.assert_taken(self.desktop.copy_text("贵州茅台又一次"), "the same stock again")
        self.assertEqual(self.desktop.focused(), "clipstock-test-foot")
        app.press_start_or_pause(IDLE_TITLE)
        self.assert_stays(self.copy_text_and_wait("五粮液公告"), "五粮液公告")
        self.desktop.focus('[class="clipstock"]')
        self.assertEqual(app.memo_lines(), [LINE_MAOTAI])

    def test_a_secret_copy_is_left_alone(self):
        app = self.start_with_a_wayland_window_focused()
        app.press_start_or_pause(MONITORING_TITLE)
        offer = self.desktop.installed(OFFER)
        cases = [  # (the password manager's marker, whether the copy is read and emptied)
            ("secret", False),
            ("public", True),  # a marker, but not of a secret
        ]
        for marker, read in cases:
            with self.subTest(marker=marker):
                text = f"贵州茅台的口令 {marker}" if not read else "五粮液 " + marker
                copier = self.desktop.spawn(
                    [offer, "text/plain;charset=utf-8", text, "x-kde-passwordManagerHint", marker],
                    stdout=subprocess.PIPE)
                self.assertEqual(copier.stdout.readline(), b"copied\n")
                if read:
                    self.assert_taken(copier, "a copy marked " + marker)
                else:
                    self.assert_stays(copier, text)
                    self.assert_taken(self.desktop.copy_text("平安银行"), "the copy after the secret")
        app.press_start_or_pause(IDLE_TITLE)
        self.desktop.focus('[class="clipstock"]')
        self.assertEqual(app.memo_lines(), [LINE_PINGAN, LINE_WULIANGYE])


    def test_a_copy_made_in_an_x11_program_is_emptied_for_x11_programs_too(self):
        app = Clipstock(self.desktop)  # an X11 window has the focus: sway passes X11 copies on
        app.press_start_or_pause(MONITORING_TITLE)
        copier = self.desktop.spawn(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE)
        copier.stdin.write("平安银行公告".encode())
        copier.stdin.close()
        try:
            copier.wait(TAKEN_WITHIN)  # it ends when it no longer holds the X11 clipboard
        except subprocess.TimeoutExpired:
            self.fail("the X11 program still holds its copy on the X11 clipboard")
        self.assertIsNone(self.desktop.x_clipboard_text(), "X11 programs still paste the copy")
        self.assertIsNone(self.desktop.paste(), "Wayland programs still paste the copy")
        time.sleep(POLLS)  # the program's own empty clipboard is not taken for a copy
        self.assertIsNone(self.desktop.paste())
        self.assertEqual(app.reports(), [])
        app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(app.memo_lines(), [LINE_PINGAN])

    def test_a_copy_from_a_program_that_stopped_answering_is_reported_and_the_window_goes_on(self):
        app = self.start_with_a_wayland_window_focused()
        hung = self.copy_text_and_wait("平安银行")
        os.kill(hung.pid, signal.SIGSTOP)  # it holds the clipboard but hands nothing over
        self.addCleanup(lambda: hung.poll() is None and os.kill(hung.pid, signal.SIGCONT))
        pinger = Pinger(self.desktop, app.window)
        app.press_start_or_pause(MONITORING_TITLE)
        # The read fails after 2 seconds: one report, and the copy is left where it is.
        wait_until(app.reports, 4, what="the error report")
        time.sleep(POLLS)  # behind the open report
        self.assertEqual(len(app.reports()), 1, "ticks behind an open report must not open another")
        self.assertLess(pinger.stop(), 0.3, "the window stopped answering")
        self.assertIn("text/plain;charset=utf-8", self.desktop.offered_types(),
                      "the copy that could not be read was emptied")
        # (Its text cannot be copied here: on Xwayland the report's Ctrl+C does not reach the
        # clipboard while the stopped program's copy is there.)
        app.dismiss_report()
        app.press_start_or_pause(IDLE_TITLE)
        os.kill(hung.pid, signal.SIGCONT)
        # It still holds its copy, unread and not emptied; once it answers, the next ticks read it.
        self.assertIsNone(hung.poll())
        self.assertEqual(self.desktop.paste_text(), "平安银行")
        app.press_start_or_pause(MONITORING_TITLE)
        self.assert_taken(hung, "the copy, once its program answers")
        app.press_start_or_pause(IDLE_TITLE)
        self.desktop.focus('[class="clipstock"]')
        self.assertEqual(app.memo_lines(), [LINE_PINGAN])
        self.assertEqual(app.reports(), [])


    def test_one_report_for_one_copy_that_never_comes_and_one_for_the_next(self):
        app = self.start_with_a_wayland_window_focused()
        pinger = Pinger(self.desktop, app.window)
        hung = []

        def copy_and_stop(text):
            copier = self.desktop.spawn([self.desktop.installed(OFFER), "text/plain;charset=utf-8", text],
                                        stdout=subprocess.PIPE)
            self.assertEqual(copier.stdout.readline(), b"copied\n")
            os.kill(copier.pid, signal.SIGSTOP)  # its offer stays, but nothing is ever delivered
            hung.append(copier)
            return copier

        self.addCleanup(lambda: [os.kill(c.pid, signal.SIGCONT) for c in hung if c.poll() is None])
        copy_and_stop("平安银行")
        app.press_start_or_pause(MONITORING_TITLE)
        wait_until(app.reports, 4, what="the error report")
        app.dismiss_report()
        time.sleep(2 * 2.5 + 0.5)  # the same offer read twice more, and failing
        self.assertEqual(app.reports(), [], "the same copy was reported twice")
        self.assertIn("text/plain;charset=utf-8", self.desktop.offered_types())
        copy_and_stop("国农科技")  # a new offer, never delivered either: reported afresh
        wait_until(app.reports, 2 * 2 + 2, what="the report of the new copy")
        self.assertEqual(len(app.reports()), 1)
        app.dismiss_report()
        self.assertLess(pinger.stop(), 0.3, "the window stopped answering")
        app.press_start_or_pause(IDLE_TITLE)
        for copier in hung:
            os.kill(copier.pid, signal.SIGCONT)
        self.assertEqual(self.desktop.paste_text(), "国农科技", "the copy that could not be read was emptied")

    def test_a_secret_copy_made_before_the_start_stays(self):
        self.desktop.terminal()
        offer = self.desktop.installed(OFFER)
        copier = self.desktop.spawn([offer, "text/plain;charset=utf-8", "贵州茅台的口令 hunter2",
                                     "x-kde-passwordManagerHint", "secret"], stdout=subprocess.PIPE)
        self.assertEqual(copier.stdout.readline(), b"copied\n")
        app = Clipstock(self.desktop)  # its window is up once start-up's clear is done
        time.sleep(0.5)
        self.assertIsNone(copier.poll(), "start-up emptied the secret copy")
        self.assertEqual(self.desktop.paste_text(), "贵州茅台的口令 hunter2")
        self.assertEqual(app.reports(), [])


class XWaylandOnlyTest(WaylandTestCase):
    """cage offers no data-control protocol: the program stays on Xwayland's clipboard, which a
    wlroots compositor fills from Wayland's only while an X11 window has the focus."""

    desktop_class = Cage

    def test_copies_from_wayland_reach_the_program_only_while_its_window_has_focus(self):
        app = Clipstock(self.desktop)  # mapped last: it has the focus
        app.press_start_or_pause(MONITORING_TITLE)
        self.assert_taken(self.desktop.copy_text("今日贵州茅台涨停"), "a copy made while its window has the focus")

        other = self.desktop.terminal()  # now a Wayland window has the focus
        wait_until(lambda: self.desktop.run("xdotool", "getwindowfocus", check=False).strip()
                   != str(app.window), 5, what="the focus to leave the program's window")
        copier = self.copy_text_and_wait("平安银行公告")
        self.assert_stays(copier, "平安银行公告")

        other.terminate()  # the focus goes back to the program's window
        other.wait(5)
        wait_until(lambda: self.desktop.run("xdotool", "getwindowfocus", check=False).strip()
                   == str(app.window), 5, what="the focus to come back")
        self.assert_taken(self.desktop.copy_text("五粮液公告"), "a copy made once its window has the focus again")
        app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(app.memo_lines(), [LINE_MAOTAI, LINE_WULIANGYE])


if __name__ == "__main__":
    unittest.main()
