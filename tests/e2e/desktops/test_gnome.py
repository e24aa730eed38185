"""End-to-end tests of the real clipstock program on GNOME (gnome_desktop): Mutter keeps the
text of the clipboard when the program that copied it quits, but not the password manager's
marker that made it secret. Under Mutter's Wayland the program's window is on Xwayland, and it
reaches the clipboard there (Mutter has no data-control protocol).

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_gnome
"""

import os
import subprocess
import sys
import time
import unittest

from gnome_desktop import GnomeWayland, GnomeX11

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
from desktop import start_owner  # noqa: E402
from test_wayland import IDLE_TITLE, LINE_WULIANGYE, MONITORING_TITLE, POLLS, TAKEN_WITHIN, Clipstock  # noqa: E402
from wayland_desktop import wait_until  # noqa: E402

SECRET = "平安银行 hunter2"


class GnomeTestCase(unittest.TestCase):
    desktop_class = None

    def setUp(self):
        self.desktop = self.desktop_class().__enter__()
        self.addCleanup(self.desktop.close)
        self.app = Clipstock(self.desktop)
        self.desktop.bring_to_front(self.app.window)
        self.app.press_start_or_pause(MONITORING_TITLE)

    def secret_copy_kept_after_its_program_quit(self):
        manager = start_owner(self.desktop, "secret", "--text", SECRET)  # a password manager's copy
        time.sleep(POLLS)
        self.assertEqual(self.desktop.x_clipboard_text(), SECRET)
        manager.kill()
        manager.wait(5)
        # Mutter takes the clipboard over with the text, without the marker: still the secret.
        time.sleep(POLLS * 2)
        self.assertEqual(self.desktop.x_clipboard_text(), SECRET, "Mutter no longer keeps the text, or it was emptied")

    def assert_listed_only(self, line):
        self.assertEqual(self.app.reports(), [])
        self.app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(self.app.memo_lines(), [line], "the secret was read")


class GnomeX11Test(GnomeTestCase):
    desktop_class = GnomeX11

    def test_a_secret_copy_kept_by_mutter_after_its_program_quit_stays_unread(self):
        self.secret_copy_kept_after_its_program_quit()
        # A new copy is read and emptied as any other.
        copier = self.desktop.spawn(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE)
        copier.stdin.write("五粮液公告".encode())
        copier.stdin.close()
        copier.wait(TAKEN_WITHIN)
        wait_until(lambda: self.desktop.x_clipboard_text() is None, 3, what="the new copy to be emptied")
        self.assert_listed_only(LINE_WULIANGYE)


class GnomeWaylandTest(GnomeTestCase):
    desktop_class = GnomeWayland

    def test_an_x11_secret_copy_kept_by_mutter_stays_unread_and_a_wayland_copy_after_it_is_read(self):
        self.secret_copy_kept_after_its_program_quit()
        # A Wayland program's copy reaches Xwayland as Mutter's own, as the kept one did: it is
        # a new copy all the same.
        copier = self.desktop.copy_text("五粮液公告")
        wait_until(lambda: self.desktop.x_clipboard_text() is None, TAKEN_WITHIN, what="the Wayland copy to be emptied")
        copier.wait(TAKEN_WITHIN)
        self.assert_listed_only(LINE_WULIANGYE)


if __name__ == "__main__":
    unittest.main()
