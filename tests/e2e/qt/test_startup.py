"""End-to-end tests of how the real clipstock program starts: its command line, what it says
without a display, and one running program per user and display (a second start brings the
first one's window to the front and exits), which no other user's socket or lock can stop.

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_startup
"""

import os
import pwd
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from desktop import Desktop, stop, wait_until
from test_clipstock import (BINARY, BUTTON2, IDLE_TITLE, LINE_GUONONG, LINE_PINGAN,
                            MONITORING_TITLE, Clipstock, ClipstockTestCase)

VERSION = os.environ.get("CLIPSTOCK_VERSION", "")


def run(args, env=None, timeout=10):
    return subprocess.run([BINARY] + args, env=env, capture_output=True, timeout=timeout, text=True)


class CommandLineTest(unittest.TestCase):
    """No display is needed for any of these: they end before the window would be made."""

    def setUp(self):
        runtime = tempfile.TemporaryDirectory(prefix="clipstock-cli-")
        self.addCleanup(runtime.cleanup)
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}
        self.env.update(XDG_RUNTIME_DIR=runtime.name, LANG="C.UTF-8")

    def test_help_and_version_print_and_exit(self):
        for args in (["--help"], ["-h"], ["-platform", "offscreen", "--help"]):
            with self.subTest(args=args):
                result = run(args, self.env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Usage: ", result.stdout)
                for option in ("--help", "--version"):
                    self.assertIn(option, result.stdout)
                self.assertIn("Start-up empties the clipboard once.", result.stdout)
                self.assertEqual(result.stderr, "")
        result = run(["--help-all"], self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        for option in ("--version", "-platform <value>", "-display <value>", "-style <value>", "-reverse"):
            self.assertIn(option, result.stdout)
        for args in (["--version"], ["-v"]):
            with self.subTest(args=args):
                result = run(args, self.env)
                self.assertEqual((result.returncode, result.stdout), (0, f"clipstock {VERSION}\n"))

    def test_help_in_a_chinese_locale_has_qts_own_lines_in_chinese(self):
        for lang, usage, version_line in (("zh_CN.UTF-8", "用法：", "显示版本信息。"),
                                          ("zh_HK.UTF-8", "用法：", "顯示版本資訊。"),
                                          ("zh_MO.UTF-8", "用法：", "顯示版本資訊。")):
            with self.subTest(lang=lang):
                result = run(["--help"], dict(self.env, LANG=lang))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(usage), result.stdout)
                self.assertRegex(result.stdout, r"-v, --version +" + version_line)
                self.assertIn("Start-up empties the clipboard once.", result.stdout)

    def test_wrong_arguments_are_an_error(self):
        for args, message in ((["--bogus"], "Unknown option 'bogus'"),
                              (["file.txt"], "unexpected argument 'file.txt'"),
                              (["-platform"], "Missing value after '-platform'")):
            with self.subTest(args=args):
                result = run(args, self.env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertIn(message, result.stderr)
                self.assertIn("Try 'clipstock --help'", result.stderr)

    def test_without_a_display_one_line_names_what_was_looked_at(self):
        cases = (
            ({}, [], "DISPLAY is not set"),
            ({"DISPLAY": ":1999"}, [], 'cannot connect to the X display ":1999" that DISPLAY names'),
            ({}, ["-display", ":1998"], 'cannot connect to the X display ":1998" that -display names'),
            ({"WAYLAND_DISPLAY": "nothing-here"}, ["-platform", "wayland"],
             'the Wayland display "nothing-here" that WAYLAND_DISPLAY names'),
        )
        for extra, args, reason in cases:
            with self.subTest(env=extra, args=args):
                result = run(args, dict(self.env, **extra))
                self.assertEqual(result.returncode, 1, "not Qt's abort (134)")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith("clipstock: no display to show the window on: "),
                                lines[0])
                self.assertIn(reason, lines[0])

    def test_a_platform_without_a_display_runs(self):
        program = subprocess.Popen([BINARY, "-platform", "offscreen"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            time.sleep(1.5)
            self.assertIsNone(program.poll(), "the offscreen program ended")
        finally:
            os.killpg(program.pid, signal.SIGTERM)
            program.wait(5)


class SingleInstanceTest(ClipstockTestCase):
    def other_program_in_front(self):
        """Another program's window takes the focus, as when the user works elsewhere."""
        self.desktop.spawn(["xmessage", "-geometry", "400x200+0+0", "another program"])
        window = wait_until(lambda: self.desktop.visible_windows("--class", "^Xmessage$"), 10,
                            what="the other program's window")[0]
        self.desktop.activate(window)
        wait_until(lambda: self.active_window() == window, 5, what="the other program in front")

    def active_window(self):
        out = self.desktop.x("xprop", "-root", "_NET_ACTIVE_WINDOW")
        return int(out.split()[-1], 16) if "0x" in out else None

    def second_start(self, first):
        started = time.monotonic()
        second = self.desktop.spawn([BINARY])
        self.assertEqual(second.wait(10), 0, self.desktop.log("clipstock"))
        took = time.monotonic() - started
        self.assertIsNone(first.process.poll(), "the first program ended")
        wait_until(first.shown, 5, what="the first window on screen")
        wait_until(lambda: self.active_window() == first.window, 5, what="the first window in front")
        windows = [w for w in self.desktop.visible_windows("--name", ".")
                   if self.desktop.window_name(w) in (IDLE_TITLE, MONITORING_TITLE)]
        self.assertEqual(windows, [first.window], "one window only")
        return took

    def test_a_second_start_brings_the_shown_window_to_the_front(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("平安银行"))
        self.other_program_in_front()
        took = self.second_start(app)
        print(f"second start handed over and exited in {took:.2f} s")
        self.assertEqual(app.title(), MONITORING_TITLE, "still monitoring")
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("国农科技"))
        app.press_start_or_pause(IDLE_TITLE)
        self.assertEqual(app.memo_lines(), [LINE_PINGAN, LINE_GUONONG])

    def test_a_second_start_shows_the_window_hidden_in_the_tray(self):
        app = self.start()
        app.press_start_or_pause(MONITORING_TITLE)
        self.copy_and_see_it_taken(lambda: self.desktop.copy_text("平安银行"))
        app.click(BUTTON2)  # 最小化托盘
        wait_until(lambda: not app.shown(), 3, what="the window to hide")
        self.other_program_in_front()
        self.second_start(app)
        self.assertEqual(app.title(), MONITORING_TITLE, "still monitoring")
        # The tray menu agrees: its first item hides the window again.
        app.choose_from_tray_menu(1)
        wait_until(lambda: not app.shown(), 3, what="the window to hide from the tray menu")

    def test_another_display_has_its_own_program(self):
        app = self.start()
        with Desktop() as other:
            second = Clipstock(other)
            self.assertIsNone(second.process.poll())
        self.assertIsNone(app.process.poll())


# Another user's listener at a socket path, as one would plant it for a user who starts the
# program: "shown" answers every request as a running program does, "silent" never answers,
# "lock" holds the socket's lock file (in QLockFile's form, with its own live process) instead.
PLANTED = r"""
import os, socket, sys, time
kind, paths = sys.argv[1], sys.argv[2:]
servers = []
for path in paths:
    if kind == "lock":
        with open(path + ".lock", "w") as lock:
            lock.write(f"{os.getpid()}\nclipstock\n{os.uname().nodename}\n")
        os.chmod(path + ".lock", 0o666)
        continue
    server = socket.socket(socket.AF_UNIX)
    server.bind(path)
    os.chmod(path, 0o777)
    server.listen(8)
    servers.append(server)
print("ready", flush=True)
clients = []
while servers:
    for server in servers:
        server.settimeout(0.05)
        try:
            client, _ = server.accept()
        except socket.timeout:
            continue
        clients.append(client)
        if kind == "shown":
            try:
                client.recv(64)
                client.sendall(b"shown\n")
            except OSError:
                pass  # the start that asked gave up
time.sleep(3600)
"""

STARTS_WITHIN = 4.0  # seconds; an answer that never comes was waited for 5 s


class OtherUsersSocketTest(ClipstockTestCase):
    """The user (nobody) starts the program with no runtime directory, so its instance socket
    goes into the temporary directory that every user shares; another user (daemon, or root
    where only root could) was there first."""

    def setUp(self):
        super().setUp()
        self.user = pwd.getpwnam("nobody")
        self.other = pwd.getpwnam("daemon")
        shared = tempfile.TemporaryDirectory(prefix="clipstock-shared-")
        self.addCleanup(shared.cleanup)
        self.root = shared.name
        os.chmod(self.root, 0o755)
        self.tmp = os.path.join(self.root, "tmp")  # as /tmp is: anyone writes, only owners remove
        os.mkdir(self.tmp)
        os.chmod(self.tmp, 0o1777)
        self.home = self.private_directory(os.path.join(self.root, "home"), self.user, 0o755)
        self.binary = os.path.join(self.root, "clipstock")  # where the user can run it
        shutil.copy(BINARY, self.binary)
        os.chmod(self.binary, 0o755)
        self.own = os.path.join(self.tmp, f"clipstock-{self.user.pw_uid}")
        self.key = "x11-" + self.desktop.display.lstrip(":")
        self.planted = []

    def private_directory(self, path, owner, mode=0o700):
        os.mkdir(path)
        os.chown(path, owner.pw_uid, owner.pw_gid)
        os.chmod(path, mode)
        return path

    def plant(self, kind, paths, owner):
        """Starts PLANTED as `owner`; returns once its sockets listen."""
        planted = subprocess.Popen(
            ["python3", "-c", PLANTED, kind] + paths, user=owner.pw_uid, group=owner.pw_gid,
            extra_groups=[], cwd=self.root, stdout=subprocess.PIPE, start_new_session=True)
        self.planted.append(planted)
        self.addCleanup(planted.stdout.close)
        self.addCleanup(stop, planted)
        self.assertEqual(planted.stdout.readline(), b"ready\n", f"planting {kind} at {paths}")

    def as_other_user(self, *command):
        subprocess.run(list(command), user=self.other.pw_uid, group=self.other.pw_gid, extra_groups=[],
                       check=True)

    def start_as_user(self, env=None):
        """Starts the program as the user; returns it, and the seconds its window took."""
        env = {"XDG_RUNTIME_DIR": None, "TMPDIR": self.tmp, "HOME": self.home, **(env or {})}
        started = time.monotonic()
        process = self.desktop.spawn([self.binary], env=env, user=self.user.pw_uid,
                                     group=self.user.pw_gid, extra_groups=[])
        app = Clipstock(self.desktop, process)
        return app, time.monotonic() - started

    # --- what the other user plants

    def foreign_directory(self, kind):
        """The other user's directory where the user's would be, and the flat name in the
        temporary directory that a socket once had."""
        self.as_other_user("mkdir", "-m", "755", self.own)
        flat = os.path.join(self.tmp, f"clipstock-{self.user.pw_uid}-{self.key}")
        self.plant(kind, [os.path.join(self.own, self.key), flat], self.other)

    def open_directory_of_the_user(self):
        self.private_directory(self.own, self.user, 0o777)
        self.plant("shown", [os.path.join(self.own, self.key)], self.other)

    def link_to_a_directory_of_the_user(self):
        self.elsewhere = self.private_directory(os.path.join(self.tmp, "elsewhere"), self.user)
        self.as_other_user("ln", "-s", self.elsewhere, self.own)

    def roots_listener_in_the_users_directory(self):
        self.private_directory(self.own, self.user)
        self.plant("shown", [os.path.join(self.own, self.key)], pwd.getpwuid(0))

    def shared_runtime_directory(self):
        shared = os.path.join(self.tmp, "runtime")
        self.as_other_user("mkdir", "-m", "1777", shared)
        self.plant("shown", [os.path.join(shared, "clipstock-" + self.key)], self.other)
        return {"XDG_RUNTIME_DIR": shared}

    def test_nothing_another_user_planted_stops_or_delays_the_start(self):
        cases = (
            # what was planted, and whether the program then runs without the one-instance check
            ("a listener answering shown", lambda: self.foreign_directory("shown"), True),
            ("a listener that never answers", lambda: self.foreign_directory("silent"), True),
            ("a held lock", lambda: self.foreign_directory("lock"), True),
            ("a listener in the user's directory open to all", self.open_directory_of_the_user, True),
            ("a link to a directory of the user's", self.link_to_a_directory_of_the_user, True),
            ("root's listener in the user's own directory", self.roots_listener_in_the_users_directory, True),
            ("a listener in a runtime directory open to all", self.shared_runtime_directory, False),
        )
        for name, plant, unchecked in cases:
            with self.subTest(name):
                shutil.rmtree(self.tmp)
                os.mkdir(self.tmp)
                os.chmod(self.tmp, 0o1777)
                open(os.path.join(self.desktop.workdir.name, "clipstock.log"), "w").close()
                env = plant()
                app, took = self.start_as_user(env)
                print(f"{name}: the window after {took:.2f} s")
                self.assertLess(took, STARTS_WITHIN)
                time.sleep(0.5)
                self.assertIsNone(app.process.poll(), self.desktop.log("clipstock"))
                self.assertTrue(app.shown())
                log = self.desktop.log("clipstock")
                self.assertEqual("running without the check" in log, unchecked, log)
                if name.startswith("a link"):
                    self.assertEqual(os.listdir(self.elsewhere), [], "the link was followed")
                    self.assertTrue(os.path.islink(self.own))
                stop(app.process)
                while self.planted:
                    stop(self.planted.pop())

    def test_without_a_runtime_directory_a_second_start_hands_over_and_others_are_not_heard(self):
        app, _ = self.start_as_user()
        status = os.lstat(self.own)
        self.assertTrue(stat.S_ISDIR(status.st_mode))
        self.assertEqual((status.st_uid, stat.S_IMODE(status.st_mode)), (self.user.pw_uid, 0o700))
        path = os.path.join(self.own, self.key)
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
        # Another user's process (root, the only one that can reach the socket) asks to be shown.
        with socket.socket(socket.AF_UNIX) as other:
            other.settimeout(5)
            other.connect(path)
            try:
                other.sendall(b"show\n")
                answer = other.recv(64)
            except (BrokenPipeError, ConnectionResetError):  # closed unread, before or after the request
                answer = b""
            self.assertEqual(answer, b"", "another user's request was answered")
        second = self.desktop.spawn([self.binary], env=dict(XDG_RUNTIME_DIR=None, TMPDIR=self.tmp, HOME=self.home),
                                    user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])
        self.assertEqual(second.wait(10), 0, self.desktop.log("clipstock"))
        self.assertIsNone(app.process.poll(), "the first program ended")
        windows = [w for w in self.desktop.visible_windows("--name", ".")
                   if self.desktop.window_name(w) in (IDLE_TITLE, MONITORING_TITLE)]
        self.assertEqual(windows, [app.window], "one window only")


if __name__ == "__main__":
    unittest.main()
