"""Private Wayland desktops for driving the real clipstock program as a user would.

Each desktop is a real compositor with Xwayland, started for one test: headless sway (wlroots,
with the data-control protocol), or cage (wlroots without data-control) on an Xvfb of its own
through wlroots' X11 backend, which gives it a keyboard, so that Wayland programs can copy
the ordinary way; or sway on an Xvfb the same way, for its pointer, with waybar's tray. The program's window is an X11 window on that compositor's Xwayland; native
Wayland programs (foot, wl-copy, wl-paste) are the user's other programs.

Compositors refuse to run as root, so when the tests run as root everything on the desktop runs
as a system user made for them (USER), with a runtime directory of its own (mode 0700). All that
a desktop started is stopped when it closes, whatever happened, with every process it spawned.
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qt"))
from desktop import DesktopError, Pinger, crash, png_picture, stop, wait_until  # noqa: E402
from status_notifier import Bus  # noqa: E402

USER = "clipstock-wayland"


def desktop_user():
    """(uid, gid) to run desktops as: None for the current user, unless that is root."""
    if os.getuid() != 0:
        return None
    # Xwayland, started by that user, makes its socket here: as the system would make it.
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    if os.stat("/tmp/.X11-unix").st_uid == 0:
        os.chmod("/tmp/.X11-unix", 0o1777)
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        # Another test may be making it at the same moment; either way it exists afterwards.
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", USER], capture_output=True)
        entry = wait_until(lambda: _user_entry(USER), 10, what=f"the user {USER}")
    return entry.pw_uid, entry.pw_gid


def _user_entry(name):
    try:
        return pwd.getpwnam(name)
    except KeyError:
        return None


def descendants(pids):
    """Every living process descended from `pids`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = set(), list(pids)
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


class WaylandDesktop:
    """A compositor with Xwayland, and the programs started on it."""

    def __init__(self):
        self.user = desktop_user()
        self.processes = []
        self.workdir = tempfile.mkdtemp(prefix="clipstock-wayland-")
        os.chmod(self.workdir, 0o755)
        self.runtime = self._private_dir("runtime")
        self.home = self._private_dir("home")
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home,
                    "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8"}

    def _private_dir(self, name):
        path = os.path.join(self.workdir, name)
        os.mkdir(path, 0o700)
        if self.user:
            os.chown(path, *self.user)
        return path

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def start(self):
        raise NotImplementedError

    def close(self):
        # Programs that a compositor starts (Xwayland, what its configuration runs) are in no
        # process group of ours: they are found by descent before anything is stopped.
        leftovers = descendants(process.pid for process in self.processes)
        for process in reversed(self.processes):
            stop(process)
            if process.stdout:
                process.stdout.close()
        for pid in leftovers | descendants(leftovers):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.processes.clear()
        shutil.rmtree(self.workdir, ignore_errors=True)

    # --- programs on the desktop

    def installed(self, path):
        """A copy of a program where the desktop's user can run it."""
        copy = os.path.join(self.workdir, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy(path, copy)
            os.chmod(copy, 0o755)
        return copy

    def command(self, args):
        if not self.user:
            return list(args)
        uid, gid = self.user
        return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--"] + list(args)

    def spawn(self, args, env=None, **kwargs):
        """Starts a program as the desktop's user, in a process group of its own; stopped at
        close. Its output goes to a log in the desktop's directory."""
        log = open(os.path.join(self.workdir, os.path.basename(args[0]) + ".log"), "ab")
        kwargs.setdefault("stdout", log)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        process = subprocess.Popen(self.command(args), env={**self.env, **(env or {})},
                                   cwd=self.workdir, start_new_session=True, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def run(self, *args, check=True, input_bytes=None, timeout=10):
        """Runs a tool as the desktop's user; its standard output as text."""
        result = subprocess.run(self.command(args), env=self.env, input=input_bytes,
                                capture_output=True, timeout=timeout, cwd=self.workdir)
        if check and result.returncode != 0:
            raise DesktopError(f"{args} failed: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def log(self, program):
        with open(os.path.join(self.workdir, program + ".log"), errors="replace") as log:
            return log.read()

    def _take_displays(self, what):
        """Waits for the file that the compositor's first program writes: its environment's
        WAYLAND_DISPLAY, DISPLAY (Xwayland's) and, on sway, SWAYSOCK."""
        path = os.path.join(self.runtime, "displays")

        def written():
            if any(process.poll() is not None for process in self.processes):
                raise DesktopError(f"{what} ended: {self.log(what)[-2000:]}")
            try:
                with open(path) as displays:
                    fields = displays.read().split()
            except FileNotFoundError:
                return None
            return fields if len(fields) >= 2 else None

        fields = wait_until(written, 15, interval=0.05, what=f"{what} to start")
        self.env.update(WAYLAND_DISPLAY=fields[0], DISPLAY=fields[1])
        if len(fields) > 2:
            self.env["SWAYSOCK"] = fields[2]
        # Xwayland may start only when a first X client connects; this is that client.
        wait_until(lambda: subprocess.run(self.command(["xdpyinfo"]), env=self.env,
                                          capture_output=True, timeout=10).returncode == 0,
                   15, what="Xwayland")
        if self.user:
            # It lets in its own user only; the tests' own X11 clients (the Pinger) run as root.
            self.run("xhost", "+si:localuser:root")

    def _start_session_bus(self):
        """A session bus of the desktop's own, as a desktop session has (else programs start
        one of their own that outlives the desktop)."""
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise DesktopError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    # --- the user's other programs

    def terminal(self):
        """A native Wayland window (foot); the compositor gives it the focus."""
        return self.spawn(["foot", "--app-id", "clipstock-test-foot", "sleep", "600"])

    def copy(self, data, mime_type=None):
        """A Wayland program copies `data` (bytes); it serves the clipboard until another
        program takes it (then it ends). Returned once its copy is on the clipboard."""
        args = ["wl-copy", "--foreground"] + (["--type", mime_type] if mime_type else [])
        program = self.spawn(args, stdin=subprocess.PIPE)
        program.stdin.write(data)
        program.stdin.close()
        return program

    def copy_text(self, text):
        return self.copy(text.encode("utf-8"))

    def copy_picture(self):
        return self.copy(png_picture(), "image/png")

    def paste(self, mime_type=None):
        """What a Wayland program pasting gets: bytes, or None when the clipboard is empty."""
        args = ["wl-paste", "--no-newline"] + (["--type", mime_type] if mime_type else [])
        result = subprocess.run(self.command(args), env=self.env, capture_output=True,
                                timeout=10, cwd=self.workdir)
        return result.stdout if result.returncode == 0 and result.stdout else None

    def paste_text(self):
        data = self.paste()
        return None if data is None else data.decode("utf-8", errors="replace")

    def offered_types(self):
        """The types the clipboard offers, as the compositor lists them (no owner is asked)."""
        result = subprocess.run(self.command(["wl-paste", "--list-types"]), env=self.env,
                                capture_output=True, timeout=10, cwd=self.workdir)
        return result.stdout.decode().split() if result.returncode == 0 else []

    def x_clipboard_text(self):
        """What an X11 program on Xwayland pasting gets, or None."""
        result = subprocess.run(self.command(["xclip", "-o", "-selection", "clipboard"]),
                                env=self.env, capture_output=True, timeout=10, cwd=self.workdir)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 and result.stdout else None

    def x_clipboard_change(self, before, what):
        """Waits for an X11 copy: the X11 clipboard's text once it is there and not `before`."""
        def copied():
            text = self.x_clipboard_text()
            return text if text not in (None, before) else None
        return wait_until(copied, 3, what=what)

    # --- the program's X11 window, on Xwayland

    @property
    def display(self):
        """Xwayland's display, for X11 clients of the tests' own (the Pinger)."""
        return self.env["DISPLAY"]

    def x(self, *args, check=True):
        return self.run(*args, check=check)

    def visible_windows(self, *criteria):
        return [int(w) for w in self.x("xdotool", "search", "--onlyvisible", *criteria, check=False).split()]

    def window_name(self, window):
        return self.x("xdotool", "getwindowname", str(window)).rstrip("\n")

    def click(self, window, x, y):
        self.x("xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1")

    def keys(self, *keys):
        self.x("xdotool", "key", "--clearmodifiers", *keys)


class Sway(WaylandDesktop):
    """Headless sway 1.7: wlroots with zwlr_data_control_manager_v1."""

    def start(self):
        self._start_session_bus()
        config = os.path.join(self.workdir, "sway.config")
        with open(config, "w") as out:
            out.write("xwayland enable\n"
                      "exec sh -c 'echo \"$WAYLAND_DISPLAY $DISPLAY $SWAYSOCK\""
                      " > \"$XDG_RUNTIME_DIR/displays\"'\n")
        os.chmod(config, 0o644)
        self.spawn(["sway", "--config", config], env=self._backend())
        self._take_displays("sway")

    def _backend(self):
        """The environment that chooses wlroots' backend: here headless, with no input devices."""
        return {"WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1"}

    def focused(self):
        """The focused window's app_id (a Wayland window) or X11 class, from sway's tree."""
        def walk(node):
            if node.get("focused") and node.get("type") in ("con", "floating_con"):
                return node.get("app_id") or node.get("window_properties", {}).get("class")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(json.loads(self.run("swaymsg", "--raw", "--type", "get_tree")))

    def focus(self, criteria):
        self.run("swaymsg", f"{criteria} focus")


WAYBAR_CONFIG = {"layer": "top", "position": "top", "height": 26, "modules-left": ["tray"],
                 "tray": {"icon-size": 16, "spacing": 4}}
WAYBAR_STYLE = "* { font-size: 12px; padding: 0; margin: 0; }\n"


class SwayWithBar(Sway):
    """sway 1.7 on an Xvfb of its own through wlroots' X11 backend, which gives its seat the
    X server's pointer and keyboard, so that the tests click as a user does; with waybar, whose
    tray is the session's StatusNotifierWatcher and host. Its one output is the Xvfb's window at
    the top-left corner of that screen; the bar runs along the output's top edge."""

    def start(self):
        super().start()
        self.last_click = 0.0
        self.bar_settings = []
        for name, text in (("waybar.json", json.dumps(WAYBAR_CONFIG)), ("waybar.css", WAYBAR_STYLE)):
            path = os.path.join(self.workdir, name)
            with open(path, "w") as out:
                out.write(text)
            os.chmod(path, 0o644)
            self.bar_settings.append(path)

    def _backend(self):
        self.screen_display = start_xvfb(self)
        return {"DISPLAY": self.screen_display, "WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman",
                "WLR_X11_OUTPUTS": "1"}

    def start_waybar(self):
        """Starts the bar; returned once its tray is the watcher, with its host registered."""
        config, style = self.bar_settings
        bar = self.spawn(["waybar", "--config", config, "--style", style])
        wait_until(Bus(self).host_registered, 15, what="waybar's tray")
        return bar

    def click_output(self, x, y, button=1):
        """The user's click at (x, y) of the output, with the X server's pointer. Clicks come
        apart, so that two are never one double-click (GTK's is two within 400 ms)."""
        time.sleep(max(0.0, self.last_click + 0.5 - time.monotonic()))
        self.last_click = time.monotonic()
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)],
                       env={**self.env, "DISPLAY": self.screen_display}, check=True,
                       capture_output=True, timeout=10)


def start_xvfb(desktop):
    """An Xvfb for a compositor to show its output in (through its X11 backend): its DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], start_new_session=True,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.processes.append(server)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        raise DesktopError("Xvfb did not start")
    return f":{number}"


class Cage(WaylandDesktop):
    """cage 0.1.4: wlroots without any data-control protocol, on an Xvfb of its own through
    wlroots' X11 backend (so that its seat has a keyboard). It focuses the window mapped last,
    and, when that one goes, the one below."""

    def start(self):
        self._start_session_bus()
        display = start_xvfb(self)
        # Its first program is a terminal; it tells the displays first.
        self.spawn(["cage", "--", "sh", "-c",
                    'echo "$WAYLAND_DISPLAY $DISPLAY" > "$XDG_RUNTIME_DIR/displays";'
                    " exec foot --app-id clipstock-test-foot sleep 600"],
                   env={"DISPLAY": display, "WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman",
                        "WLR_X11_OUTPUTS": "1"})
        self._take_displays("cage")

