"""End-to-end tests of how the real clipstock program starts: its command line, what it says
without a display, and one running program per user and display (a second start brings the
first one's window to the front and exits).

    CLIPSTOCK_BINARY=build/.../ui/clipstock python3 -m unittest test_startup
"""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from desktop import Desktop, wait_until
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


if __name__ == "__main__":
    unittest.main()
