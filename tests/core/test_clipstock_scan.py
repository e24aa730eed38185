#!/usr/bin/env python3
"""CTest: clipstock-scan end to end on the fixture files in fixtures/cli/.

Usage: test_clipstock_scan.py FIXTURES_DIR [EMULATOR...] BINARY
(the binary is the last argument; anything before it, such as wine, runs it).
"""
import os
import subprocess
import sys
import threading

FIX = sys.argv[1]
CMD = sys.argv[2:]
EMULATED = len(CMD) > 1

failures = []


def line(name, code):
    return ("股票：" + name + "       代码： " + code + "\n").encode("utf-8")


PINGAN = line("平安银行", "000001")
VANKE = line("万科\uFF21", "000002")
SHENWUYE = line("深物业A", "000011")
DFT = line("东方通", "300379")
DFTX = line("东方通信", "600776")
TIELIU = line("铁流股份", "603926")
LIUGONG = line("柳工", "000528")
NEWS = PINGAN + VANKE + SHENWUYE + DFT + DFTX


def f(name):
    return os.path.join(FIX, name)


def run(args, stdin=b""):
    return subprocess.run(CMD + args, input=stdin, capture_output=True, timeout=120)


def check(what, args, status, stdout=None, stderr_has=(), stdin=b""):
    r = run(args, stdin)
    problems = []
    if r.returncode != status:
        problems.append("exit status %d, expected %d" % (r.returncode, status))
    if stdout is not None and r.stdout != stdout:
        problems.append("stdout %r, expected %r" % (r.stdout.decode("utf-8", "replace"),
                                                     stdout.decode("utf-8", "replace")))
    err = r.stderr.decode("utf-8", "replace")
    for phrase in stderr_has:
        if phrase not in err:
            problems.append("stderr lacks %r: %r" % (phrase, err))
    if problems:
        failures.append(what + ": " + "; ".join(problems))
        print("FAIL " + what)
    else:
        print("ok   " + what)
    return r


for option in ("--help", "-h"):
    usage = check(option, [option], 0, stderr_has=()).stdout
    for text in (b"Usage: clipstock-scan [--listed FILE] [FILE...]", b"--version"):
        if text not in usage:
            failures.append("%s: %r not on stdout" % (option, text.decode()))
version = ("clipstock-scan %s\n" % os.environ["CLIPSTOCK_VERSION"]).encode()
for args in (["--version"], [f("none.txt"), "--version"]):
    check(" ".join(args), args, 0, version)
check("lines in table order, LF-terminated UTF-8", [f("news.txt")], 0, NEWS)
check("no names: status 1", [f("none.txt")], 1, b"")
check("empty input: status 1", [], 1, b"", stdin=b"")
check("standard input when no FILE", [], 0, NEWS, stdin=open(f("news.txt"), "rb").read())
check("'-' is standard input", [f("none.txt"), "-"], 0, NEWS, stdin=open(f("news.txt"), "rb").read())
check("a leading BOM is skipped", [f("bom.txt")], 0, TIELIU)
check("one output area across files", [f("news.txt"), f("bom.txt"), f("news.txt")], 0, NEWS + TIELIU)
check("NUL is scanned as a character", [f("nul-characters.txt")], 0, PINGAN)
check("NUL on standard input", [], 0, PINGAN + LIUGONG, stdin="x\0平安银行\0柳工".encode("utf-8"))
check("bad UTF-8: status 2, file and offset named, other inputs scanned",
      [f("bad.txt"), f("news.txt")], 2, NEWS,
      stderr_has=[f("bad.txt") + ": invalid UTF-8 at byte offset 31"])
check("bad UTF-8 offset counts the BOM", [f("bad-after-bom.txt")], 2, b"",
      stderr_has=[f("bad-after-bom.txt") + ": invalid UTF-8 at byte offset 9"])
check("bad UTF-8 on standard input", [], 2, b"",
      stderr_has=["(standard input): invalid UTF-8 at byte offset 2"], stdin=b"ab\xff")
missing = f("no-such-file.txt")
check("unreadable input: status 2, named, others scanned", [missing, f("bom.txt")], 2, TIELIU,
      stderr_has=[missing + ": cannot open"])
check("a directory cannot be read", [FIX, f("bom.txt")], 2, TIELIU, stderr_has=[FIX + ":"])
check("--listed: CR before LF dropped, lines joined", ["--listed", f("listed-crlf.txt"), f("news.txt")],
      0, VANKE + SHENWUYE + DFT + DFTX)
check("--listed=FILE", ["--listed=" + f("listed-crlf.txt"), f("news.txt")], 0,
      VANKE + SHENWUYE + DFT + DFTX)
check("--listed with earlier results", ["--listed", f("news.txt"), f("news.txt")], 1, b"")
check("--listed bad UTF-8: status 2, nothing scanned", ["--listed", f("bad-listed.txt"), f("news.txt")],
      2, b"", stderr_has=[f("bad-listed.txt") + ": invalid UTF-8 at byte offset 0"])
check("--listed missing file", ["--listed", missing, f("news.txt")], 2, b"", stderr_has=[missing])
check("unknown option: usage, status 2", ["--bogus", f("news.txt")], 2, b"",
      stderr_has=["unknown option '--bogus'", "Usage:"])
check("--listed without FILE", ["--listed"], 2, b"", stderr_has=["--listed", "Usage:"])
check("--listed twice", ["--listed", f("none.txt"), "--listed", f("none.txt")], 2, b"",
      stderr_has=["more than once"])
check("-- ends options", ["--", f("bom.txt")], 0, TIELIU)

# Results are written as soon as their input is scanned: the lines of the first file arrive
# while standard input (the second input) is still open.
if not EMULATED:
    p = subprocess.Popen(CMD + [f("news.txt"), "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    got = []
    reader = threading.Thread(target=lambda: got.append(p.stdout.read(len(NEWS))))
    reader.start()
    reader.join(timeout=30)
    early = bool(got) and got[0] == NEWS
    p.stdin.write("铁流股份".encode("utf-8"))
    p.stdin.close()
    rest = p.stdout.read()
    p.wait(timeout=30)
    reader.join(timeout=30)
    if not early or rest != TIELIU or p.returncode != 0:
        failures.append("streaming: first file's lines not written before the next input was read "
                        "(early=%r, rest=%r, status=%r)" % (early, rest, p.returncode))
        print("FAIL streaming")
    else:
        print("ok   streaming: each input's lines written as soon as it is scanned")

for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
