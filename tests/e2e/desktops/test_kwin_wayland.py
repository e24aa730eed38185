"""End-to-end tests of the real clipstock program on KWin Wayland (kde_desktop.KWinWayland):
its window on KWin's Xwayland, the clipboard read and emptied through KWin's data-control, the
user's X11 programs (xclip) and Wayland programs (wl-copy, wl-paste), and Klipper as a Wayland
client. KWin starts once for the module; each test leaves it as it found it.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_kwin_wayland
"""

import os
import subprocess
import sys
import time
import unittest

from kde_desktop import KWinWayland, cpu_seconds
from plasma_tray import PlasmaTrayChecks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
from test_wayland import (IDLE_TITLE, LINE_MAOTAI, LINE_PINGAN, MONITORING_TITLE, POLLS,  # noqa: E402
                          TAKEN_WITHIN, Clipstock)
from wayland_desktop import wait_until  # noqa: E402

desktop = None


def setUpModule():
    global desktop
    desktop = KWinWayland().__enter__()


def tearDownModule():
    desktop.close()


class KWinTestCase(unittest.TestCase):
    def setUp(self):
        self.app = Clipstock(desktop)
        self.addCleanup(desktop.end, self.app.process)
        self.addCleanup(self.empty_clipboard)

    def empty_clipboard(self):
        desktop.run("wl-copy", "--clear", check=False)

    def dismiss_report(self, report):
        desktop.run("xdotool", "windowactivate", "--sync", str(report), check=False)
        desktop.keys("Return")
        wait_until(lambda: report not in self.app.reports(), 3, what="the report to close")


class X11CopyTest(KWinTestCase):
    def test_a_copy_made_in_an_x11_program_is_emptied_for_x11_programs_too(self):
        # The program's window has the focus: KWin passes X11 copies on to the Wayland clipboard.
        self.app.press_start_or_pause(MONITORING_TITLE)
        copier = desktop.x_copy_text("平安银行公告")
        try:
            copier.wait(TAKEN_WITHIN)  # it ends when it no longer holds the X11 clipboard
        except subprocess.TimeoutExpired:
            self.fail("the X11 program still holds its copy on the X11 clipboard")
        self.assertIsNone(desktop.x_clipboard_text(), "X11 programs still paste the copy")
        self.assertIsNone(desktop.paste(), "Wayland programs still paste the copy")
        self.assertEqual(self.app.reports(), [])
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_PINGAN])

    def test_a_copy_offered_after_its_x11_program_quit_is_reported_once(self):
        """KWin goes on offering the copy of an X11 program that quit, and never delivers it:
        each read of it fails. The failure is reported once for that copy, not every few
        seconds; the user, dismissing each report as it comes, meets one in 20 s."""
        copier = desktop.x_copy_text("五粮液公告")
        wait_until(lambda: "text/plain;charset=utf-8" in desktop.offered_types(), 3, what="the X11 copy")
        copier.kill()
        copier.wait(5)
        self.assertIn("text/plain;charset=utf-8", desktop.offered_types(), "KWin no longer offers the copy")

        self.app.press_start_or_pause(MONITORING_TITLE)
        seen = []
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            for report in self.app.reports():
                seen.append(report)
                self.dismiss_report(report)
            time.sleep(0.2)
        self.assertGreaterEqual(len(seen), 1, "the failed read was not reported")
        self.assertLessEqual(len(seen), 1, f"{len(seen)} reports in 20 s for one copy that cannot be read")


class KlipperTest(KWinTestCase):
    """Klipper's "Prevent empty clipboard" (on unless the user turns it off) puts its last text
    back each time the clipboard is emptied: while monitoring, the program reads that text and
    empties the clipboard again, each tick, for as long as it monitors."""

    MEASURED = 10  # seconds

    def start_klipper(self, prevent_empty_clipboard):
        klipper = desktop.start_klipper(prevent_empty_clipboard)
        self.addCleanup(desktop.end, klipper)

    def selection_changes(self):
        """A count of the texts put on the Wayland clipboard from now on: wl-paste --watch,
        which runs its command each time the clipboard gets a content."""
        return desktop.spawn(["wl-paste", "--watch", "echo", "changed"], stdout=subprocess.PIPE)

    def test_prevent_empty_clipboard_puts_the_text_back_and_the_program_empties_it_each_tick(self):
        self.start_klipper(prevent_empty_clipboard=True)
        self.app.press_start_or_pause(MONITORING_TITLE)
        desktop.copy_text("今日贵州茅台涨停")
        wait_until(lambda: "今日贵州茅台涨停" in desktop.klipper_history(), 3, what="Klipper to take the copy")

        watch = self.selection_changes()
        cpu_before = cpu_seconds(self.app.process.pid)
        time.sleep(self.MEASURED)
        cpu = cpu_seconds(self.app.process.pid) - cpu_before
        desktop.end(watch)
        with watch.stdout:
            changes = watch.stdout.read().count(b"changed")
        print(f"KWin with Klipper: the text put back {changes} times in {self.MEASURED} s; "
              f"the program used {cpu * 60 / self.MEASURED:.2f} s of processor a minute", file=sys.stderr)
        # Each tick (two a second) the program empties the clipboard and Klipper fills it again.
        self.assertGreaterEqual(changes, self.MEASURED * 2, "the clipboard was not emptied again and again")
        self.assertEqual(self.app.reports(), [], "a report opened")
        self.app.press_start_or_pause(IDLE_TITLE)
        time.sleep(POLLS)
        self.assertEqual(desktop.paste_text(), "今日贵州茅台涨停", "Klipper's text is not on the clipboard")
        self.assertEqual(self.app.memo_lines(), [LINE_MAOTAI], "the stock is not listed exactly once")

    def test_with_prevent_empty_clipboard_off_the_clipboard_stays_empty(self):
        self.start_klipper(prevent_empty_clipboard=False)
        self.app.press_start_or_pause(MONITORING_TITLE)
        copier = desktop.copy_text("今日贵州茅台涨停")
        copier.wait(TAKEN_WITHIN)
        watch = self.selection_changes()
        time.sleep(POLLS)
        desktop.end(watch)
        # wl-paste --watch may run once for the content it starts on, which the program was
        # emptying: Klipper putting it back would be one run each tick, three or more.
        with watch.stdout:
            self.assertLessEqual(watch.stdout.read().count(b"changed"), 1, "Klipper put the text back")
        self.assertIsNone(desktop.paste())


class PlasmaTrayTest(PlasmaTrayChecks, unittest.TestCase):
    """plasmashell on KWin, started for this test and ended after it (its tray holds a
    Klipper of its own, which the other tests here do not want)."""

    def setUp(self):
        self.desktop = desktop
        desktop.start_plasma()
        self.addCleanup(lambda: desktop.end(desktop.plasmashell))
        super().setUp()

    def test_a_window_hidden_to_the_tray_comes_back_when_plasmashell_ends(self):
        self.check_the_window_comes_back_when_plasmashell_ends()


if __name__ == "__main__":
    unittest.main()
