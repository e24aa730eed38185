#!/usr/bin/env python3
"""How long the Linux program's window stops answering while it reads, scans and empties a big
copy: the end-to-end harnesses of tests/e2e (the real program monitoring on a private Xvfb with
a window manager, or with --on sway on a headless sway with a Wayland window focused), with
_NET_WM_PING every 20 ms as a window manager would send it, and the copy made by xclip (which
hands a big text over incrementally, as real programs do) or wl-copy.

For each size it prints the worst wait for a ping's answer ("stall"), the time from the copy to
the clipboard being empty, and the program's peak memory. Target: a stall of at most 0.3 s up
to the 256 MB read limit. Usage, from the repository, with a built program:

    CLIPSTOCK_BINARY=build/host/ui/clipstock python3 bench/qt/big_copy_bench.py [--sizes 100,200,255]
        [--runs 3] [--text ascii|zh] [--on x11|sway]
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "qt"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "wayland"))

import desktop  # noqa: E402
import test_clipstock  # noqa: E402
import test_wayland  # noqa: E402
import wayland_desktop  # noqa: E402

# Lines of news in Chinese (3 bytes a character) or of a log in ASCII (a byte a character: the
# most characters for a size), and one stock name in the middle of the copy.
LINES = {"zh": "今日大盘震荡整理，成交量较昨日略有放大，两市个股涨多跌少。\n",
         "ascii": "2027-01-01 09:30:00 INFO order 000001 filled at 12.34, volume 1500\n"}
NAME = "平安银行".encode("utf-8")


def text_of(megabytes, kind):
    size = megabytes * 1000 * 1000
    line = LINES[kind].encode("utf-8")
    half = line * ((size - len(NAME)) // 2 // len(line))
    return half + NAME + half


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(re.search(r"VmHWM:\s+(\d+) kB", status.read()).group(1)) / 1024


def on_x11(path):
    """The program on Xvfb, and xclip to copy the file: (the desktop, its Pinger, the program,
    the copy)."""
    screen = desktop.Desktop().__enter__()
    app = test_clipstock.Clipstock(screen)
    app.press_start_or_pause(test_clipstock.MONITORING_TITLE)
    copy = ["xclip", "-quiet", "-i", "-selection", "clipboard"]
    return screen, desktop.Pinger, app, lambda: screen.spawn(copy, stdin=open(path, "rb"))


def on_sway(path):
    """The program on sway's Xwayland with foot focused, and wl-copy copying the file."""
    screen = wayland_desktop.Sway().__enter__()
    app = test_wayland.Clipstock(screen)
    screen.terminal()
    wayland_desktop.wait_until(lambda: screen.focused() == "clipstock-test-foot", 10, what="foot's focus")
    app.press_start_or_pause(test_wayland.MONITORING_TITLE)
    return screen, wayland_desktop.Pinger, app, lambda: screen.spawn(["wl-copy", "--foreground"],
                                                                     stdin=open(path, "rb"))


def one_run(path, start):
    screen, pinger_class, app, copy = start(path)
    try:
        pinger = pinger_class(screen, app.window, every=0.02)
        started = time.monotonic()
        copier = copy()
        desktop.wait_until(lambda: copier.poll() is not None, 60, interval=0.05, what="the copy to be taken")
        taken = time.monotonic() - started
        time.sleep(0.5)
        stall = pinger.stop()
        return stall, taken, peak_mb(app.process.pid), app.reports()
    finally:
        screen.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="50,100,200,255", help="copy sizes in MB (10^6 bytes)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--text", choices=sorted(LINES), default="ascii")
    parser.add_argument("--on", choices=["x11", "sway"], default="x11")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        for megabytes in [int(s) for s in args.sizes.split(",")]:
            path = os.path.join(work, "copy.txt")
            with open(path, "wb") as out:
                out.write(text_of(megabytes, args.text))
            start = on_x11 if args.on == "x11" else on_sway
            runs = [one_run(path, start) for _ in range(args.runs)]
            stalls = [r[0] * 1000 for r in runs]
            print(f"{args.on}, {megabytes:4d} MB of {args.text}: stall {min(stalls):.0f}-{max(stalls):.0f} ms (median "
                  f"{statistics.median(stalls):.0f}), emptied after {min(r[1] for r in runs):.2f}-"
                  f"{max(r[1] for r in runs):.2f} s, peak memory {max(r[2] for r in runs):.0f} MB"
                  + ("; REPORTS" if any(r[3] for r in runs) else ""), flush=True)
            if max(stalls) > 300:
                print(f"     MISSED: the window stopped answering for more than 300 ms", flush=True)


if __name__ == "__main__":
    main()
