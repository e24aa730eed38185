#!/usr/bin/env python3
"""Start-up time, peak memory and idle CPU of the Linux program, against a minimal Qt window.

Builds clipstock (Release) and a minimal Qt 6 Widgets window program, then starts each in turn
on a private Xvfb, several times, and prints the medians and their ratios:

  - time from the start of the process until its window is mapped (seen as a MapNotify by
    another X client watching the root window);
  - peak resident memory (VmHWM) once the window is up;
  - CPU use of clipstock while monitoring with an empty clipboard, in % of one core.

Targets: start-up at most 1.5 times the minimal window's, memory at most 1.3 times, idle CPU
under 1 %. For scale it also shows the minimal window with one line of Chinese text (the cost
of the fonts alone, which the text-less minimal window never loads). Usage, from the repository: python3 bench/qt/startup_bench.py [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(ROOT, "build", "bench-qt")
TARGETS = {"startup": 1.5, "memory": 1.3, "cpu_percent": 1.0}


def build():
    def run(*args):
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    run("cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        "-DBUILD_TESTING=OFF", "-DCLIPSTOCK_BENCH=OFF", "-DCLIPSTOCK_BACKENDS=qt")
    run("cmake", "--build", BUILD, "--target", "clipstock")
    minimal = os.path.join(BUILD, "minimal_window")
    run("cmake", "-S", os.path.join(ROOT, "bench", "qt", "minimal_window"), "-B", minimal, "-G",
        "Ninja", "-DCMAKE_BUILD_TYPE=Release")
    run("cmake", "--build", minimal)
    return os.path.join(BUILD, "ui", "clipstock"), os.path.join(minimal, "minimal_window")


class Display:
    """A private Xvfb with no window manager: a program's window is mapped straight onto the
    root window, where a watcher sees it."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=[write_end], stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        self.runtime = tempfile.TemporaryDirectory(prefix="clipstock-bench-")
        os.chmod(self.runtime.name, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(DISPLAY=f":{number}", XDG_RUNTIME_DIR=self.runtime.name)
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait(5)
        self.runtime.cleanup()


class MapWatcher:
    """Watches the root window's children; wait_for_map() returns when one is mapped."""

    def __init__(self, display):
        self.process = subprocess.Popen(
            ["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=display.env,
            stdout=subprocess.PIPE, text=True, start_new_session=True)
        self.mapped = threading.Event()
        self.map_time = None
        self.ready = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready.wait(5)
        time.sleep(0.2)  # xev has selected its events once it printed its first lines

    def _read(self):
        for line in self.process.stdout:
            self.ready.set()
            if line.startswith("MapNotify") and not self.mapped.is_set():
                self.map_time = time.monotonic()
                self.mapped.set()

    def wait_for_map(self, timeout=20):
        if not self.mapped.wait(timeout):
            raise RuntimeError("no window was mapped")
        return self.map_time

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def peak_memory_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_once(command):
    """Seconds until the window is mapped, and peak memory in KiB once it is up."""
    with Display() as display:
        watcher = MapWatcher(display)
        try:
            started = time.monotonic()
            process = subprocess.Popen(command, env=display.env, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            try:
                mapped = watcher.wait_for_map()
                time.sleep(1.0)  # let it settle: first paint, the lists laid out
                return mapped - started, peak_memory_kib(process.pid)
            finally:
                process.terminate()
                process.wait(5)
        finally:
            watcher.stop()


def idle_cpu_percent(program, seconds):
    """clipstock's CPU use while monitoring an empty clipboard, in % of one core."""
    with Display() as display:
        watcher = MapWatcher(display)
        process = subprocess.Popen([program], env=display.env, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            watcher.wait_for_map()
            time.sleep(1.0)
            # The user presses 开始监视 (Button1, at 239,8 64x25 in the window).
            window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                     str(process.pid)], env=display.env, capture_output=True,
                                    text=True, timeout=10).stdout.split()[0]
            subprocess.run(["xdotool", "mousemove", "--window", window, "271", "20", "click", "1"],
                           env=display.env, check=True, timeout=10)
            time.sleep(1.0)
            title = subprocess.run(["xdotool", "getwindowname", window], env=display.env,
                                   capture_output=True, text=True, timeout=10).stdout.strip()
            if title != "剪贴板监视中……":
                raise RuntimeError(f"monitoring did not start (title {title!r})")
            before, started = cpu_seconds(process.pid), time.monotonic()
            time.sleep(seconds)
            used, elapsed = cpu_seconds(process.pid) - before, time.monotonic() - started
            return 100.0 * used / elapsed
        finally:
            process.terminate()
            process.wait(5)
            watcher.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=20.0)
    args = parser.parse_args()

    clipstock, minimal = build()
    programs = {"clipstock": [clipstock], "minimal": [minimal], "minimal+text": [minimal, "--text"]}
    samples = {name: [] for name in programs}
    for _ in range(args.runs):
        for name, command in programs.items():  # in turns, so drifts hit all alike
            samples[name].append(start_once(command))

    def medians(name):
        times, memory = zip(*samples[name])
        return statistics.median(times), statistics.median(memory)

    (c_time, c_mem), (m_time, m_mem), (t_time, t_mem) = (medians(n) for n in programs)
    cpu = idle_cpu_percent(clipstock, args.idle_seconds)
    print(f"medians of {args.runs} starts each, on Xvfb without a window manager")
    print(f"{'':24}{'clipstock':>11}{'minimal':>11}{'ratio':>7}{'target':>9}"
          f"{'min.+text':>11}{'ratio':>7}")
    rows = [("start-up until mapped", c_time, m_time, t_time, TARGETS["startup"], 1000, "ms"),
            ("peak memory (VmHWM)", c_mem, m_mem, t_mem, TARGETS["memory"], 1 / 1024, "MiB")]
    ok = True
    for name, ours, minimal_value, text_value, target, unit, label in rows:
        ok &= ours / minimal_value <= target
        print(f"{name:24}{ours * unit:>7.1f} {label:3}{minimal_value * unit:>7.1f} {label:3}"
              f"{ours / minimal_value:>7.2f}{'<= ' + str(target):>9}"
              f"{text_value * unit:>7.1f} {label:3}{ours / text_value:>7.2f}")
    ok &= cpu < TARGETS["cpu_percent"]
    print(f"CPU while monitoring an empty clipboard: {cpu:.2f} % of one core "
          f"(target < {TARGETS['cpu_percent']} %), over {args.idle_seconds:.0f} s")
    print("all targets met" if ok else "TARGET MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
