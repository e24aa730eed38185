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

START_WITHIN = 60  # seconds (a loaded machine runs gnome-shell slowly)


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
            # The shell takes its keys from the X server it shows on (Xwayland's serve only
            # X11 windows).
            subprocess.run(["xdotool", "key", "Escape"], env={**self.env, "DISPLAY": self.screen_display},
                           capture_output=True, timeout=10)
            self.run("xdotool", "windowactivate", "--sync", str(window), check=False)
            time.sleep(0.2)
            return self.run("xdotool", "getactivewindow", check=False).strip() == str(window)
        wait_until(in_front, 10, interval=0.3, what="the window in front, out of the overview")


class GnomeX11(GnomeSession):
    """gnome-shell --x11 on an Xvfb: Mutter is the window manager."""

    def start(self):
        self.env["DISPLAY"] = self.screen_display = start_xvfb(self)
        self._start_buses()
        self.env["XDG_SESSION_TYPE"] = "x11"
        self._shell_started(self.spawn(["gnome-shell", "--x11"]))
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False),
                   START_WITHIN, what="Mutter")


class GnomeWayland(GnomeSession):
    """gnome-shell --nested --wayland, its window on an Xvfb, with Mutter's Xwayland (started
    when the first X11 program connects). Mutter offers no data-control protocol: the program
    reaches the clipboard through Xwayland, which Mutter keeps in step with the Wayland one."""

    SOCKET = "clipstock-gnome"

    def start(self):
        self.env["DISPLAY"] = self.screen_display = start_xvfb(self)
        self._start_buses()
        self.env["XDG_SESSION_TYPE"] = "wayland"
        shell = self.spawn(["gnome-shell", "--nested", "--wayland", "--wayland-display", self.SOCKET])
        self._shell_started(shell)
        # Mutter holds Xwayland's display for it, and marks it with a lock file of its own pid;
        # its clients need the authority file it writes.
        displays = sorted(int(path[len("/tmp/.X"):-len("-lock")]) for path in glob.glob("/tmp/.X*-lock")
                          if _pid_in(path) == shell.pid)
        authority = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        if not displays or not authority:
            raise DesktopError("Mutter's Xwayland display was not found")
        self.env.update(WAYLAND_DISPLAY=self.SOCKET, DISPLAY=f":{displays[0]}", XAUTHORITY=authority[0])
        os.environ["XAUTHORITY"] = authority[0]  # for the tests' own X11 clients (python3-xlib)
        wait_until(lambda: self.run("xdpyinfo", check=False), START_WITHIN, what="Mutter's Xwayland")


def _pid_in(lock):
    try:
        with open(lock) as pid:
            return int(pid.read().strip())
    except (OSError, ValueError):
        return None
