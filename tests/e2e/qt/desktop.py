"""A private X11 desktop for driving the real clipstock program as a user would.

Each Desktop is its own Xvfb (on a display number the server picks), with a window manager
(openbox) and, unless told otherwise, a tray host (trayer). Other programs' clipboard use is
xclip; the user's mouse and keyboard are xdotool. A desktop may also have a session bus of its
own, and on it an Xfce panel whose status tray hosts StatusNotifierItems as well as XEmbed
icons. Everything started here is stopped when the desktop closes, whatever happened.
"""

import os
import re
import select
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from status_notifier import Bus

DESIGN_WIDTH, DESIGN_HEIGHT = 323, 276  # the window's client area at 96 DPI


class DesktopError(AssertionError):
    pass


# One panel along the top of the screen with one plugin, the status tray.
XFCE4_PANEL_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="26"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def wait_until(predicate, timeout, interval=0.02, what="condition"):
    """Polls predicate until it returns a true value, which is returned; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DesktopError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def png_picture():
    """A 2 x 2 red PNG image."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Desktop:
    def __init__(self, tray=True, window_manager=True, screen="1280x1024x24", session_bus=False):
        self.tray = tray
        self.window_manager = window_manager
        self.screen = screen
        self.session_bus = session_bus
        self.bus_address = None
        self.processes = []
        self.workdir = tempfile.TemporaryDirectory(prefix="clipstock-e2e-")
        self.env = None

    # --- starting and stopping

    def __enter__(self):
        try:
            self._start_server()
            if self.session_bus:
                self._start_session_bus()
            if self.window_manager:
                self._start_window_manager()
            if self.tray:
                self._start_tray_host()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def spawn(self, args, env=None, **kwargs):
        """Starts a program on this desktop, in its own process group; stopped at close. Its
        output goes to a log in the desktop's directory. `env` changes the desktop's
        environment for it (a value of None takes the variable away)."""
        log = open(os.path.join(self.workdir.name, os.path.basename(args[0]) + ".log"), "ab")
        kwargs.setdefault("stdout", log)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        env = {key: value for key, value in {**self.env, **(env or {})}.items() if value is not None}
        process = subprocess.Popen(args, env=env, start_new_session=True, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def log(self, program):
        path = os.path.join(self.workdir.name, program + ".log")
        with open(path, errors="replace") as log:
            return log.read()

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        self.processes.clear()
        self.workdir.cleanup()

    def _start_server(self):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset"], pass_fds=[write_end], start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(server)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise DesktopError("Xvfb did not start")
        runtime = os.path.join(self.workdir.name, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                                   "XDG_SESSION_TYPE", "QT_SCALE_FACTOR")}
        self.env.update(DISPLAY=f":{number}", XDG_RUNTIME_DIR=runtime, HOME=self.workdir.name,
                        LANG="C.UTF-8")
        # Without a session bus of its own the desktop has none: a program asking for one must
        # not start one (dbus-launch would), which would outlive the desktop.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={runtime}/no-session-bus"
        self.display = f":{number}"

    def _start_window_manager(self):
        self.spawn(["openbox", "--sm-disable"])
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x("xprop", "-root"),
                   10, what="the window manager")

    def _start_tray_host(self):
        self.start_trayer()

    def start_trayer(self):
        """Starts an XEmbed tray host (trayer); returns it once it holds the tray."""
        trayer = self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "24", "--SetDockType", "true", "--expand", "true"])
        # Its panel is mapped only once it holds an icon; until then it just has to exist.
        wait_until(lambda: self.x("xdotool", "search", "--class", "trayer", check=False).split(),
                   10, what="the tray host")
        return trayer

    def _start_session_bus(self):
        read_end, write_end = os.pipe()
        # Programs the bus starts on demand (the panel's settings daemon) stay in its process
        # group, and stop with it.
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write_end}"],
                   pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as addresses:
            self.bus_address = addresses.readline().strip()
        if not self.bus_address:
            raise DesktopError("dbus-daemon did not start")
        config = os.path.join(self.workdir.name, "config")
        self.env.update(DBUS_SESSION_BUS_ADDRESS=self.bus_address, XDG_CONFIG_HOME=config,
                        NO_AT_BRIDGE="1")  # no accessibility bus for the panel

    def start_xfce4_panel(self):
        """Starts an Xfce panel along the top of the screen holding only its status tray, which
        hosts StatusNotifierItems (it is the session's StatusNotifierWatcher) and XEmbed icons.
        Returns it once it is the watcher, with its host registered."""
        if self.bus_address is None:
            raise DesktopError("the panel needs the desktop's session bus")
        channels = os.path.join(self.env["XDG_CONFIG_HOME"], "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channels, exist_ok=True)
        with open(os.path.join(channels, "xfce4-panel.xml"), "w") as settings:
            settings.write(XFCE4_PANEL_SETTINGS)
        panel = self.spawn(["xfce4-panel", "--disable-wm-check"])
        wait_until(Bus(self).host_registered, 15, what="the panel's status tray")
        return panel

    # --- X tools

    def x(self, *args, check=True, input_bytes=None, timeout=10):
        """Runs an X tool; its standard output as text."""
        result = subprocess.run(args, env=self.env, input=input_bytes, capture_output=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise DesktopError(f"{args} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def visible_windows(self, *criteria):
        out = self.x("xdotool", "search", "--onlyvisible", *criteria, check=False)
        return [int(w) for w in out.split()]

    def is_viewable(self, window):
        return "Map State: IsViewable" in self.x("xwininfo", "-id", str(window), check=False)

    def geometry(self, window):
        """The window's client area on the screen: x, y, width, height."""
        info = self.x("xwininfo", "-id", str(window))
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"),
                value("Width"), value("Height"))

    def window_name(self, window):
        return self.x("xdotool", "getwindowname", str(window)).rstrip("\n")

    def property(self, window, name):
        return self.x("xprop", "-id", str(window), name)

    def screen_size(self):
        info = self.x("xwininfo", "-root")
        return (int(re.search(r"Width:\s+(\d+)", info).group(1)),
                int(re.search(r"Height:\s+(\d+)", info).group(1)))

    # --- the user

    def click(self, window, x, y, button=1, repeat=1):
        # No --sync: it would wait for ever when the pointer is already there.
        self.x("xdotool", "mousemove", "--window", str(window), str(x), str(y),
               "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def keys(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)

    def activate(self, window):
        """Gives `window` the focus, and waits (a few seconds at most) until the window manager
        has made it the active window, so that keys typed next reach it on a loaded machine."""
        self.x("xdotool", "windowactivate", "--sync", str(window), check=False)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            # Active for the window manager, and holding the keyboard's focus: the window
            # manager's own keys (Alt+F4) act on the focused window.
            if (self.x("xdotool", "getactivewindow", check=False).strip() == str(window)
                    and self.x("xdotool", "getwindowfocus", check=False).strip() == str(window)):
                return
            time.sleep(0.02)

    # --- another program's clipboard

    def clipboard(self, target=None):
        """What another program pasting from the clipboard gets: bytes, or None for nothing."""
        args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
        result = subprocess.run(args, env=self.env, capture_output=True, timeout=10)
        return result.stdout if result.returncode == 0 and result.stdout else None

    def clipboard_text(self):
        data = self.clipboard()
        return None if data is None else data.decode("utf-8", errors="replace")

    def copy(self, data, target=None):
        """Another program copies data; it serves the clipboard until someone else takes it.
        Returns that program, once its copy is on the clipboard."""
        args = ["xclip", "-quiet", "-i", "-selection", "clipboard"] + (["-t", target] if target else [])
        program = self.spawn(args, stdin=subprocess.PIPE)
        program.stdin.write(data)
        program.stdin.close()
        return program

    def copy_text(self, text):
        return self.copy(text.encode("utf-8"))

    def copy_picture(self):
        return self.copy(png_picture(), target="image/png")


def crash(process):
    """Kills a program started by a Desktop and its process group at once, as a crash ends
    it: nothing of it gets to say goodbye."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait(5)


def stop(process, grace=3):
    """Stops a program started by a Desktop and everything in its process group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(process.pid, signal.SIGKILL)  # what is left of its group
    except (ProcessLookupError, PermissionError):
        pass
    if process.poll() is None:
        process.wait(grace)


# --- other programs' clipboards, written for the tests (owners.py), and the user's patience

OWNERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "owners.py")


def start_owner(desktop, kind, *args, log=None):
    """Another program takes the clipboard with owners.py KIND ARGS...; returns it once it holds
    the clipboard. With `log`, a file name in the desktop's directory, it logs what it served."""
    command = [sys.executable, OWNERS, kind, *args]
    if log:
        command += ["--log", os.path.join(desktop.workdir.name, log)]
    program = desktop.spawn(command, stdout=subprocess.PIPE)
    ready = program.stdout.readline()
    program.stdout.close()
    if ready.strip() != b"ready":
        raise DesktopError(f"the owner {kind} did not start: {desktop.log('owners.py')}")
    return program


def owner_log(desktop, log):
    """What an owner logged: (seconds, event) pairs."""
    path = os.path.join(desktop.workdir.name, log)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as lines:
        return [(float(line.split(" ", 1)[0]), line.rstrip("\n").split(" ", 1)[1]) for line in lines]


class Pinger:
    """Measures how long a window takes to answer, as a window manager does: it sends the window
    _NET_WM_PING every `every` seconds from a thread of its own and waits for the answer. After
    stop(), `worst` is the longest wait in seconds (a ping still unanswered counts until then)."""

    def __init__(self, desktop, window, every=0.05):
        from Xlib import X, display  # python3-xlib
        self.X = X
        self.d = display.Display(desktop.display)
        self.root = self.d.screen().root
        # Answers come to the root window (Qt sends them for StructureNotify there).
        self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.window = self.d.create_resource_object("window", window)
        self.WM_PROTOCOLS = self.d.intern_atom("WM_PROTOCOLS")
        self.PING = self.d.intern_atom("_NET_WM_PING")
        self.every = every
        self.worst = 0.0
        self.answered = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        from Xlib.protocol import event
        stamp = 1
        while not self._stop.is_set():
            stamp += 1
            sent = time.monotonic()
            self.window.send_event(event.ClientMessage(
                window=self.window, client_type=self.WM_PROTOCOLS,
                data=(32, [self.PING, stamp, self.window.id, 0, 0])), event_mask=0)
            self.d.flush()
            answered = False
            while not answered:
                while self.d.pending_events():
                    e = self.d.next_event()
                    if (e.type == self.X.ClientMessage and e.client_type == self.WM_PROTOCOLS
                            and e.data[1][0] == self.PING and e.data[1][1] == stamp):
                        answered = True
                self.worst = max(self.worst, time.monotonic() - sent)
                if answered or self._stop.is_set():
                    break
                select.select([self.d.fileno()], [], [], 0.01)
            if answered:
                self.answered += 1
            self._stop.wait(self.every)

    def stop(self):
        if not self._stop.is_set():
            self._stop.set()
            self._thread.join(5)
            self.d.close()
        return self.worst
