"""GNOME 43 as Debian 12 ships it, started for the tests: gnome-shell on X11 (--x11, on an
Xvfb), or nested on Wayland (--nested --wayland, its window on an Xvfb) with its Xwayland. Each
runs as the desktops' user (see wayland_desktop.desktop_user) with a session bus of its own and,
as GNOME Shell needs one, a system bus: a private, empty one. Every start has a time limit
(START_WITHIN), so that a run never hangs on a desktop that does not come up.
"""

import glob
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "qt"))
from desktop import DesktopError, wait_until  # noqa: E402
from wayland_desktop import WaylandDesktop, start_xvfb  # noqa: E402

START_WITHIN = 30  # seconds


class GnomeSession(WaylandDesktop):
    def _start_buses(self):
        self._start_session_bus()
        system_bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                stdout=subprocess.PIPE)
        address = system_bus.stdout.readline().decode().strip()
        if not address:
            raise DesktopError("the private system bus did not start")
        self.env.update(DBUS_SYSTEM_BUS_ADDRESS=address, XDG_CURRENT_DESKTOP="GNOME", NO_AT_BRIDGE="1")

    def _shell_started(self, shell):
        def started():
            if shell.poll() is not None:
                raise DesktopError(f"gnome-shell ended: {self.log('gnome-shell')[-2000:]}")
            return "GNOME Shell started" in self.log("gnome-shell")
        wait_until(started, START_WITHIN, interval=0.1, what="gnome-shell")

    def bring_to_front(self, window):
        """GNOME starts in the overview, which takes the clicks: the user leaves it (Escape)
        and brings the window to the front."""
        def in_front():
            self.keys("Escape")
            self.run("xdotool", "windowactivate", "--sync", str(window), check=False)
            time.sleep(0.2)
            return self.run("xdotool", "getactivewindow", check=False).strip() == str(window)
        wait_until(in_front, 10, interval=0.3, what="the window in front, out of the overview")


class GnomeX11(GnomeSession):
    """gnome-shell --x11 on an Xvfb: Mutter is the window manager."""

    def start(self):
        self.env["DISPLAY"] = start_xvfb(self)
        self._start_buses()
        self.env["XDG_SESSION_TYPE"] = "x11"
        self._shell_started(self.spawn(["gnome-shell", "--x11"]))
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False),
                   START_WITHIN, what="Mutter")
