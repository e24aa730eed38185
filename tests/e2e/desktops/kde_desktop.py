"""KDE Plasma 5.27 as Debian 12 ships it, started for the tests as a user's session starts it:
on X11, an Xvfb with kwin_x11, kactivitymanagerd, kded5 (whose StatusNotifierWatcher serves the
session's trays) and plasmashell with one panel holding the system tray; on Wayland,
kwin_wayland on a virtual output with its Xwayland. Each runs as the desktops' user (see
wayland_desktop.desktop_user) with a session bus of its own, started once the display is
there, as a session's is (programs the bus starts need the display).

Every start has a time limit (START_WITHIN), so that a run never hangs on a desktop that does
not come up.
"""

import os
import select
import shutil
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "qt"))
from desktop import DesktopError, stop, wait_until  # noqa: E402
from status_notifier import Bus  # noqa: E402
from wayland_desktop import WaylandDesktop, start_xvfb  # noqa: E402

START_WITHIN = 60  # seconds, for each program of a desktop (a loaded machine runs them slowly)

KACTIVITYMANAGERD = "/usr/lib/x86_64-linux-gnu/libexec/kactivitymanagerd"

# plasmashell's layout: one panel at the top of the screen with the system tray, and nothing
# else (the default layout would load a dozen applets the tests do not need).
PANEL_LAYOUT = """[Containments][1]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][2][Configuration]
PreloadWeight=100
SystrayContainmentId=3

[Containments][3]
activityId=
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.plasma.private.systemtray
wallpaperplugin=org.kde.image
"""

# Klipper's settings: "Prevent empty clipboard" (NoEmptyClipboard) as a test tells, on by
# default; its history is not kept from one Klipper to the next ("Save history", which would
# put the last test's text back on the clipboard when the next Klipper starts).
KLIPPER_SETTINGS = "[General]\nNoEmptyClipboard={prevent}\nKeepClipboardContents=false\n"


class ClipboardOwners:
    """Counts the X11 CLIPBOARD's changes of owner, as XFixes reports them, from a thread of its
    own; `changes` after stop()."""

    def __init__(self, display):
        from Xlib import display as xdisplay  # python3-xlib
        from Xlib.ext import xfixes
        self.d = xdisplay.Display(display)
        self.d.xfixes_query_version()
        self.clipboard = self.d.intern_atom("CLIPBOARD")
        self.d.xfixes_select_selection_input(self.d.screen().root, self.clipboard,
                                             xfixes.XFixesSetSelectionOwnerNotifyMask)
        self.d.flush()
        self.changes = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            while self.d.pending_events():
                event = self.d.next_event()
                if getattr(event, "selection", None) == self.clipboard:
                    self.changes += 1
            select.select([self.d.fileno()], [], [], 0.05)

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        self.d.close()
        return self.changes


def cpu_seconds(pid):
    """The processor time a process has used so far (user and system), in seconds."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class KdeSession(WaylandDesktop):
    """What both KDE desktops share: the session's environment and its configuration."""

    def _session_environment(self):
        config = os.path.join(self.home, ".config")
        os.makedirs(config, exist_ok=True)
        if self.user:
            os.chown(config, *self.user)
        self.env.update(XDG_CONFIG_HOME=config, XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true",
                        KDE_SESSION_VERSION="5",
                        # Xvfb and the virtual output have no OpenGL.
                        QT_QUICK_BACKEND="software", QT_XCB_GL_INTEGRATION="none", NO_AT_BRIDGE="1")

    def end(self, process):
        """Ends a program of the desktop's (a test's, or one of its own) before the desktop ends."""
        stop(process)
        if process in self.processes:
            self.processes.remove(process)

    def write_config(self, name, text):
        path = os.path.join(self.env["XDG_CONFIG_HOME"], name)
        with open(path, "w") as out:
            out.write(text)
        if self.user:
            os.chown(path, *self.user)

    def start_klipper(self, prevent_empty_clipboard=True):
        """KDE's clipboard manager on its own (plasmashell runs the same one in its tray), with
        its "Prevent empty clipboard" as told (on by default). Returned once it holds its name
        on the bus."""
        self.write_klipper_settings(prevent_empty_clipboard)
        klipper = self.spawn(["klipper"])
        wait_until(lambda: "org.kde.klipper" in self.bus_names() or klipper.poll() is not None,
                   START_WITHIN, what="Klipper")
        if klipper.poll() is not None:
            raise DesktopError(f"klipper ended: {self.log('klipper')[-2000:]}")
        return klipper

    def write_klipper_settings(self, prevent_empty_clipboard):
        self.write_config("klipperrc", KLIPPER_SETTINGS.format(prevent=str(prevent_empty_clipboard).lower()))

    def klipper_settings(self):
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "klipperrc")) as settings:
            return settings.read()

    def klipper_history(self):
        return self.run("gdbus", "call", "--session", "--dest", "org.kde.klipper", "--object-path", "/klipper",
                        "--method", "org.kde.klipper.klipper.getClipboardHistoryMenu", check=False)

    def start_plasmashell(self):
        """plasmashell with the one panel, whose tray holds Klipper; returned once its tray is
        the watcher's host."""
        self.write_config("plasma-org.kde.plasma.desktop-appletsrc", PANEL_LAYOUT)
        self.write_klipper_settings(prevent_empty_clipboard=True)
        shell = self.spawn(["plasmashell", "--no-respawn"])
        bus = Bus(self)

        def tray_up():
            if shell.poll() is not None:
                raise DesktopError(f"plasmashell ended: {self.log('plasmashell')[-2000:]}")
            return self.host_names() and bus.host_registered()
        wait_until(tray_up, START_WITHIN, interval=0.1, what="plasmashell's system tray")
        return shell

    def end_plasmashell(self):
        self.end(self.plasmashell)

    def start_plasma(self):
        """The activity manager and kded5 (whose StatusNotifierWatcher outlives plasmashell),
        then plasmashell."""
        self.spawn([KACTIVITYMANAGERD])
        self.spawn(["kded5"])
        self.plasmashell = self.start_plasmashell()

    def x_copy_text(self, text):
        """An X11 program (xclip) copies `text`; it serves it until another program takes the
        clipboard (then it ends)."""
        copier = self.spawn(["xclip", "-quiet", "-i", "-selection", "clipboard"], stdin=subprocess.PIPE)
        copier.stdin.write(text.encode("utf-8"))
        copier.stdin.close()
        return copier

    def bus_names(self):
        return self.run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                        "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames", check=False)

    def host_names(self):
        """The StatusNotifierHost names on the bus: plasmashell's while its tray is up."""
        return [name for name in self.bus_names().replace("'", " ").replace(",", " ").split()
                if name.startswith("org.kde.StatusNotifierHost-")]


class KdeX11(KdeSession):
    """Plasma on X11: an Xvfb with kwin_x11, kactivitymanagerd, kded5 and plasmashell."""

    def start(self):
        self.env["DISPLAY"] = start_xvfb(self)
        self._start_session_bus()
        self._session_environment()
        self.env["XDG_SESSION_TYPE"] = "x11"
        kwin = self.spawn(["kwin_x11"])

        def managing():
            if kwin.poll() is not None:
                raise DesktopError(f"kwin_x11 ended: {self.log('kwin_x11')[-2000:]}")
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root", check=False)
        try:
            wait_until(managing, START_WITHIN, interval=0.1, what="kwin_x11")
        except DesktopError as error:
            raise DesktopError(f"{error}: {self.log('kwin_x11')[-2000:]}") from None
        self.start_plasma()

class KWinWayland(KdeSession):
    """kwin_wayland on a virtual output, with its Xwayland. Debian's binary carries the file
    capability cap_sys_resource, which an unprivileged run refuses (in a container, or a user
    without it): the desktop runs a copy of it, which has none."""

    def start(self):
        self._start_session_bus()
        self._session_environment()
        self.env["XDG_SESSION_TYPE"] = "wayland"
        kwin = self.installed(shutil.which("kwin_wayland"))
        # KWin starts the programs it is given once Xwayland is up, with both displays set.
        self.spawn([kwin, "--virtual", "--xwayland", "--width", "1280", "--height", "1024",
                    "--socket", "clipstock-kwin",
                    'sh -c \'echo "$WAYLAND_DISPLAY $DISPLAY" > "$XDG_RUNTIME_DIR/displays"\''],
                   env={"QT_QPA_PLATFORM": "wayland"})
        self._take_displays(os.path.basename(kwin))
        self.env["QT_QPA_PLATFORM"] = "wayland"  # KDE's programs are Wayland clients here

    # KWin 5.27 tells a new data-control client of the clipboard's content only when there is
    # some: on an empty clipboard wl-paste waits for ever. Waiting a while and hearing nothing
    # is how its user learns that the clipboard is empty.
    NOTHING_HEARD_AFTER = 1.5  # seconds

    def _wl_paste(self, *args):
        try:
            result = subprocess.run(self.command(["wl-paste", *args]), env=self.env, capture_output=True,
                                    timeout=self.NOTHING_HEARD_AFTER, cwd=self.workdir)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout if result.returncode == 0 and result.stdout else None

    def paste(self, mime_type=None):
        return self._wl_paste("--no-newline", *(["--type", mime_type] if mime_type else []))

    def offered_types(self):
        listed = self._wl_paste("--list-types")
        return listed.decode().split() if listed else []
