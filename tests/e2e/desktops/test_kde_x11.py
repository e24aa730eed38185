"""End-to-end tests of the real clipstock program on KDE Plasma on X11 (kde_desktop.KdeX11):
plasmashell's system tray, whose StatusNotifierWatcher is kded5's, and Klipper. The desktop
starts once for the module; each test leaves it as it found it.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_kde_x11
"""

import os
import sys
import time
import unittest

from kde_desktop import ClipboardOwners, KdeX11, cpu_seconds
from plasma_tray import PlasmaTrayChecks

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
from test_wayland import IDLE_TITLE, LINE_MAOTAI, MONITORING_TITLE, Clipstock  # noqa: E402
from wayland_desktop import wait_until  # noqa: E402

desktop = None


def setUpModule():
    global desktop
    desktop = KdeX11().__enter__()


def tearDownModule():
    desktop.close()


class PlasmaTrayTest(PlasmaTrayChecks, unittest.TestCase):
    def setUp(self):
        self.desktop = desktop
        super().setUp()

    def test_a_window_hidden_to_the_tray_comes_back_when_plasmashell_ends(self):
        self.check_the_window_comes_back_when_plasmashell_ends()


class KlipperTest(unittest.TestCase):
    """Klipper (in plasmashell's system tray, as a KDE session has it) with "Prevent empty
    clipboard" on, as it is unless the user turns it off. On X11 it was measured to leave the
    program's empty clipboard alone: the copy is emptied once and the clipboard stays empty (on
    Wayland it puts the text back: test_kwin_wayland)."""

    MEASURED = 5  # seconds

    def setUp(self):
        self.app = Clipstock(desktop)
        self.addCleanup(desktop.end, self.app.process)

    def test_with_prevent_empty_clipboard_on_the_emptied_clipboard_stays_empty(self):
        self.assertIn("NoEmptyClipboard=true", desktop.klipper_settings())  # "Prevent empty clipboard"
        self.app.press_start_or_pause(MONITORING_TITLE)
        copier = desktop.x_copy_text("今日贵州茅台涨停")
        wait_until(lambda: copier.poll() is not None, 3, what="the copy to be taken off the clipboard")
        self.assertIn("今日贵州茅台涨停", desktop.klipper_history(), "Klipper did not see the copy")

        owners = ClipboardOwners(desktop.display)
        cpu_before = cpu_seconds(self.app.process.pid)
        time.sleep(self.MEASURED)
        cpu = cpu_seconds(self.app.process.pid) - cpu_before
        changes = owners.stop()
        print(f"Klipper on X11: {changes} changes of the clipboard's owner in {self.MEASURED} s after the clear; "
              f"the program used {cpu * 60 / self.MEASURED:.2f} s of processor a minute", file=sys.stderr)
        self.assertEqual(changes, 0, "the clipboard did not stay empty")
        self.assertIsNone(desktop.x_clipboard_text())
        self.assertEqual(self.app.reports(), [])
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [LINE_MAOTAI])


if __name__ == "__main__":
    unittest.main()
