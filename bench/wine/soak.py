#!/usr/bin/env python3
"""The soak of Clipstock.exe under Wine: copies at 10 a second for 5 minutes from another
process (xclip, on the X11 clipboard that Wine bridges to the Windows one) while monitoring is
on; the program's memory sampled every 10 s; at the end, the output area's text compared with
the per-row algorithm run over the texts that the program read.

Run by bench/wine/soak.sh, inside a Wine session (DISPLAY, WINE64 and the prefix set).
Usage: soak.py CLIPSTOCK.EXE [SECONDS] [COPIES-PER-SECOND]

Which texts were read: at 10 copies a second and one poll every 500 ms, most copies are
replaced before a poll sees them. Each text carries one marker name that no other text holds
and that is in no other name, so the marker lines in the area say which texts were read, and
in which order; the other names of a text come from a small pool of their own, shared by all
texts.
"""
import os
import random
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE64 = os.environ.get("WINE64", "/usr/lib/wine/wine64")
FILLER = "今日行情回顾：沪深两市震荡整理，成交量较上一交易日有所放大。板块轮动明显，资金流向分化。"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def xdotool(*args, timeout=30):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=timeout).stdout.strip()


def clipboard():
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=10)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""


def wait_for(seconds, predicate):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def oracle(table, texts):
    """The per-row algorithm over the texts in order, from an empty output area."""
    memo = []
    for text in texts:
        for code, name in table:
            if name in text and name not in "".join(memo):
                memo.append("股票：" + name + "       代码： " + code)
    return memo


def main():
    exe = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300.0
    rate = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    with open(os.path.join(ROOT, "core", "stocks.tsv"), encoding="utf-8") as f:
        table = [tuple(line.rstrip("\n").split("\t")) for line in f if "\t" in line]
    names = [name for _, name in table]
    # Names in or around no other name can be markers; 200 others are the shared noise.
    alone = [n for n in names if not any(n != m and (n in m or m in n) for m in names)]
    rng = random.Random(20170418)
    rng.shuffle(alone)
    noise, markers = alone[:200], alone[200:]
    count = int(seconds * rate)
    if count > len(markers):
        fail("%d copies need %d marker names; the table has %d" % (count, count, len(markers)))
    texts = []
    for k in range(count):
        parts = [markers[k]] + rng.sample(noise, rng.randint(0, 3))
        rng.shuffle(parts)
        texts.append(FILLER[: rng.randint(0, len(FILLER))].join(parts) + "（%d）" % k)

    program = subprocess.Popen([WINE64, exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    copiers = []
    try:
        found = []

        def window_shown():
            found[:] = xdotool("search", "--onlyvisible", "--name", "^剪贴板中股票代码监视$").split()
            return bool(found)

        if not wait_for(120, window_shown):
            fail("the window did not appear")
        window = found[0]
        geometry = dict(line.split("=") for line in xdotool("getwindowgeometry", "--shell", window).splitlines())
        x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        dx = (w - 323) // 2
        dy = h - 276 - dx

        def click(cx, cy):
            xdotool("mousemove", "--sync", str(x + dx + cx), str(y + dy + cy), "click", "1")

        caption = lambda: xdotool("getwindowname", window)
        click(271, 20)  # Button1: start
        if not wait_for(5, lambda: caption() == "剪贴板监视中……"):
            fail("monitoring did not start: " + caption())

        samples = []  # (seconds since the start, RSS in KiB)
        start = time.monotonic()
        next_sample = 0.0
        for k, text in enumerate(texts):
            due = start + k / rate
            while time.monotonic() < due:
                time.sleep(min(0.01, max(0.0, due - time.monotonic())))
            p = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            p.stdin.write(text.encode("utf-8"))
            p.stdin.close()
            copiers.append(p)
            copiers = [c for c in copiers if c.poll() is None]
            elapsed = time.monotonic() - start
            if elapsed >= next_sample:
                samples.append((elapsed, rss_kib(program.pid)))
                next_sample += 10.0
            if program.poll() is not None:
                fail("the program ended during the soak (status %d)" % program.returncode)
        copying = time.monotonic() - start
        wait_for(2, lambda: clipboard() == "")
        time.sleep(1.0)  # one more poll
        samples.append((time.monotonic() - start, rss_kib(program.pid)))
        click(271, 20)  # Button1: pause, so the area's text can be copied
        if not wait_for(5, lambda: caption() == "剪贴板中股票代码监视"):
            fail("monitoring did not pause")
        for c in copiers:
            if c.poll() is None:
                c.kill()
        click(100, 100)  # into Memo1
        xdotool("key", "--clearmodifiers", "ctrl+Home", "ctrl+shift+End", "ctrl+c")
        if not wait_for(5, lambda: clipboard().startswith("股票：") or clipboard() == ""):
            fail("copying the area's text put something else on the clipboard")
        area = [line for line in clipboard().replace("\r\n", "\n").split("\n") if line]
        xdotool("key", "--clearmodifiers", "alt+F4")
        wait_for(10, lambda: program.poll() is not None)
    finally:
        for c in copiers:
            if c.poll() is None:
                c.kill()
        if program.poll() is None:
            program.kill()
        program.wait()

    # The texts read, in the order the program read them: each read lists its text's marker,
    # so the markers' order in the area is the order of the reads. That is the order the
    # per-row algorithm is run in. The copies' order is not assumed (Wine passes each X11 copy
    # on to the Windows clipboard at its own pace); the reads out of copy order are counted.
    position = {line[len("股票："):].split("       代码： ")[0]: i for i, line in enumerate(area)}
    marker_of = {m: k for k, m in enumerate(markers[:count])}
    read_ks = sorted((position[m], k) for m, k in marker_of.items() if m in position)
    read = [texts[k] for _, k in read_ks]
    out_of_order = sum(1 for a, b in zip(read_ks, read_ks[1:]) if b[1] < a[1])
    expected = oracle(table, read)
    print("copies: %d in %.0f s (%.1f a second); texts read by the program: %d (%d of them after "
          "a later copy); area lines: %d"
          % (count, copying, count / copying, len(read), out_of_order, len(area)))
    print("memory (VmRSS of the Wine process, MiB) every 10 s: " +
          " ".join("%.1f" % (kib / 1024) for _, kib in samples if kib is not None))
    kib = [v for _, v in samples if v is not None]
    settled = kib[len(kib) // 5:]  # after the first minute
    growth = (settled[-1] - settled[0]) / 1024 if settled else float("nan")
    print("memory after the first minute: from %.1f to %.1f MiB (%+.1f MiB), peak %.1f MiB"
          % (settled[0] / 1024, settled[-1] / 1024, growth, max(kib) / 1024))
    ok = area == expected
    print("area equal to the per-row algorithm over the texts read: %s" % ("yes" if ok else "NO"))
    if not ok:
        for i, (a, b) in enumerate(zip(area, expected)):
            if a != b:
                print("  first difference at line %d: got [%s], expected [%s]" % (i + 1, a, b))
                break
        else:
            print("  got %d lines, expected %d" % (len(area), len(expected)))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
