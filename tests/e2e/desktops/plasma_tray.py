"""What the user sees of plasmashell's system tray ending and coming back, on either KDE desktop
(kde_desktop): a mixin for a TestCase whose `desktop` runs plasmashell."""

import os
import sys
import time

from kde_desktop import START_WITHIN

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wayland"))
from status_notifier import Bus  # noqa: E402
from test_clipstock import BUTTON2  # noqa: E402  最小化托盘
from test_wayland import Clipstock  # noqa: E402
from wayland_desktop import wait_until  # noqa: E402

BACK_WITHIN = 1.0  # seconds: a window hidden to a tray that ends is back on screen by then


class PlasmaTrayChecks:
    desktop = None

    def setUp(self):
        self.bus = Bus(self.desktop)
        self.app = Clipstock(self.desktop)
        self.addCleanup(self.desktop.end, self.app.process)
        wait_until(lambda: self.bus.item_of(self.app.process.pid), 10, what="the item in Plasma's tray")

    def shown(self):
        return self.app.window in self.desktop.visible_windows("--pid", str(self.app.process.pid))

    def iconic(self):
        return "Iconic" in self.desktop.run("xprop", "-id", str(self.app.window), "WM_STATE", check=False)

    def hide_to_tray(self):
        self.desktop.click(self.app.window, *BUTTON2)
        wait_until(lambda: not self.shown(), 3, what="the window to hide to the tray")
        self.assertFalse(self.iconic(), "the window was minimized, not hidden to the tray")

    def check_the_window_comes_back_when_plasmashell_ends(self):
        self.hide_to_tray()
        ended = time.monotonic()
        self.desktop.end_plasmashell()
        wait_until(self.shown, 3, what="the window back once plasmashell ended")
        back_after = time.monotonic() - ended
        # kded5's watcher is still there and still says a host is registered: only the host's
        # name going from the bus tells that the tray went.
        self.assertEqual(self.desktop.host_names(), [])
        self.assertTrue(self.bus.host_registered(), "kded5's watcher no longer claims a host")
        self.assertLess(back_after, BACK_WITHIN, f"the window came back only after {back_after:.2f} s")
        print(f"back on screen {back_after:.2f} s after plasmashell ended", file=sys.stderr)

        # With no tray, 最小化托盘 minimizes; once plasmashell is back, it hides to its tray again.
        self.desktop.click(self.app.window, *BUTTON2)
        wait_until(self.iconic, 3, what="the window to be minimized without a tray")
        self.desktop.plasmashell = self.desktop.start_plasmashell()
        wait_until(lambda: self.bus.item_of(self.app.process.pid), START_WITHIN, what="the item in the new tray")
        self.desktop.run("xdotool", "windowactivate", "--sync", str(self.app.window), check=False)
        wait_until(lambda: not self.iconic(), 3, what="the window restored from the taskbar")
        time.sleep(0.3)  # the program takes clicks once it has seen itself restored
        self.hide_to_tray()
