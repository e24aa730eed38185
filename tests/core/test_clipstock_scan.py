#!/usr/bin/env python3
"""CTest: clipstock-scan end to end on the fixture files in fixtures/cli/.

Usage: test_clipstock_scan.py FIXTURES_DIR [EMULATOR...] BINARY
(the binary is the last argument; anything before it, such as wine, runs it).
"""
import os
import re
import subprocess
import sys
import tempfile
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


check("--help", ["--help"], 0, stderr_has=())
if b"Usage: clipstock-scan [--listed FILE] [FILE...]" not in run(["--help"]).stdout:
    failures.append("--help: no usage on stdout")
for wanted in (b"-h, --help", b"iconv -f GBK -t UTF-8"):  # both spellings; what to do with a GBK file
    if wanted not in run(["-h"]).stdout:
        failures.append("-h: the help does not say " + wanted.decode())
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

check("--version", ["--version"], 0)
if not re.fullmatch(rb"clipstock-scan \d+\.\d+\.\d+\n", run(["--version"]).stdout):
    failures.append("--version: expected 'clipstock-scan X.Y.Z': %r" % run(["--version"]).stdout)

# Inputs are read in blocks of 1 MiB, and a file from 1 MiB is mapped in windows of 4 MiB and
# scanned on its bytes in pieces of 256 KiB: a name, or a UTF-8 sequence, cut by a boundary is
# still found, and an invalid byte after the boundary is reported at its offset; the same
# bytes through standard input (read and decoded) give the same lines.
MIB = 1 << 20
with tempfile.TemporaryDirectory() as tmp:
    big = os.path.join(tmp, "boundary.txt")
    for boundary, cuts in [(MIB, range(1, 13)), (4 * MIB, (1, 5, 7, 12))]:
        for cut in cuts:
            with open(big, "wb") as out:
                out.write(b"." * (boundary - cut) + "平安银行".encode("utf-8") + b"\n" +
                          "柳工".encode("utf-8"))
            what = "a name across the boundary at %d MiB, %d bytes before it" % (boundary // MIB, cut)
            check(what, [big], 0, PINGAN + LIUGONG)
            with open(big, "rb") as data:
                check(what + ", through standard input", [], 0, PINGAN + LIUGONG, stdin=data.read())
    for boundary in (MIB, 4 * MIB):
        for cut, bad in [(1, b"\xE4\x41"), (2, b"\xE4\xB8\x41"), (0, b"\xFF"),
                         (3, b"\xF0\x9F\x98\x41"), (1, b"\xE4")]:
            with open(big, "wb") as out:
                out.write(b"." * (boundary - cut) + bad + "平安银行".encode("utf-8"))
            check("invalid UTF-8 across the boundary at %d MiB, %d bytes before it" % (boundary // MIB, cut),
                  [big], 2, b"", stderr_has=[big + ": invalid UTF-8 at byte offset %d" % (boundary - cut)])
    with open(big, "wb") as out:  # ends inside a sequence, right after the boundary
        out.write(b"." * MIB + b"\xE4\xB8")
    check("input ending inside a sequence after the block boundary", [big], 2, b"",
          stderr_has=[big + ": invalid UTF-8 at byte offset %d" % MIB])

# Every failed write says so.
if os.path.exists("/dev/full") and not EMULATED:
    for what, args in [("--help", ["--help"]), ("--version", ["--version"]),
                       ("results", [f("news.txt")])]:
        with open("/dev/full", "wb") as full:
            r = subprocess.run(CMD + args, stdout=full, stderr=subprocess.PIPE, timeout=60)
        if r.returncode != 2 or b"cannot write to standard output" not in r.stderr:
            failures.append("%s > /dev/full: status %d, stderr %r" % (what, r.returncode, r.stderr))
            print("FAIL " + what + " > /dev/full")
        else:
            print("ok   %s > /dev/full: status 2, %s" % (what, r.stderr.decode().strip()))

# An endless input: the first invalid byte is reported as soon as it is read.
if not EMULATED:
    head = "平安银行".encode("utf-8") * 1000 + b"\xFF"
    p = subprocess.Popen(CMD, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def endless():
        try:
            p.stdin.write(head)
            while True:
                p.stdin.write(b"x" * 65536)
        except (BrokenPipeError, ValueError, OSError):
            pass

    writer = threading.Thread(target=endless, daemon=True)
    writer.start()
    try:
        p.wait(timeout=60)  # stdin stays open: the writer never stops on its own
        late = b""
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        late = b"(still reading after 60 s) "
    out, err = p.stdout.read(), late + p.stderr.read()
    want = b"(standard input): invalid UTF-8 at byte offset %d" % (len(head) - 1)
    if p.returncode != 2 or want not in err or out != b"":
        failures.append("endless input: status %r, stdout %r, stderr %r" % (p.returncode, out[:80], err))
        print("FAIL endless input")
    else:
        print("ok   endless input: the invalid byte reported at once")
    if os.path.exists("/dev/urandom"):
        r = run(["/dev/urandom"])
        if r.returncode != 2 or not re.search(rb"/dev/urandom: invalid UTF-8 at byte offset \d+", r.stderr):
            failures.append("/dev/urandom: status %d, stderr %r" % (r.returncode, r.stderr))
            print("FAIL /dev/urandom")
        else:
            print("ok   /dev/urandom: " + r.stderr.decode().strip())

# Memory stays bounded whatever the input's size: 256 MiB through a pipe, names spread over it.
SANITIZED = os.environ.get("CLIPSTOCK_SANITIZED") == "1"
if not EMULATED and hasattr(os, "wait4"):
    chunk = ("行情" * 5000 + "平安银行" + "x" * 7001 + "铁流股份").encode("utf-8")
    total = 256 * MIB
    p = subprocess.Popen(CMD, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    result = {}

    def feed():
        sent = 0
        try:
            while sent < total:
                p.stdin.write(chunk)
                sent += len(chunk)
            p.stdin.close()
        except (BrokenPipeError, OSError):
            pass

    def drain():
        result["out"] = p.stdout.read()
        result["err"] = p.stderr.read()

    threads = [threading.Thread(target=feed), threading.Thread(target=drain)]
    for t in threads:
        t.start()
    _, status, usage = os.wait4(p.pid, 0)
    for t in threads:
        t.join(timeout=60)
    p.returncode = os.waitstatus_to_exitcode(status)
    limit_mib = 160 if SANITIZED else 48
    peak_mib = usage.ru_maxrss / 1024
    if p.returncode != 0 or result.get("out") != PINGAN + TIELIU or peak_mib > limit_mib:
        failures.append("256 MiB input: status %r, stdout %r, peak memory %.0f MiB (limit %d)"
                        % (p.returncode, result.get("out"), peak_mib, limit_mib))
        print("FAIL 256 MiB input")
    else:
        print("ok   256 MiB input: peak memory %.0f MiB" % peak_mib)

# Out of memory: status 2 and a message, never an abort. Under a range of address-space
# limits the program either does its work, or cannot even be loaded (127), or says so.
if not EMULATED and not SANITIZED and sys.platform.startswith("linux"):
    import resource
    said = []
    for kib in range(2048, 40 * 1024, 512):
        def limit(kib=kib):
            resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
        r = subprocess.run(CMD + [f("news.txt")], capture_output=True, timeout=60, preexec_fn=limit)
        if r.returncode < 0:
            # Killed by a signal: the dynamic loader's, when the limit leaves it no room even to
            # load the program (it crashes on its first failed mmap), which --version, which
            # does nothing else, shows by failing too.
            v = subprocess.run(CMD + ["--version"], capture_output=True, timeout=60, preexec_fn=limit)
            loadable = v.returncode == 0
        else:
            loadable = True
        if r.returncode == 2 and r.stderr == b"clipstock-scan: out of memory\n":
            said.append(kib)
        elif not (r.returncode == 0 and r.stdout == NEWS) and r.returncode != 127 and loadable:
            failures.append("address space %d KiB: status %d, stderr %r" % (kib, r.returncode, r.stderr))
            print("FAIL out of memory at %d KiB" % kib)
            break
    else:
        if said:
            print("ok   out of memory: status 2 and the message (limits %d-%d KiB)" % (said[0], said[-1]))
        else:
            failures.append("out of memory: no limit made the program run out of memory")
            print("FAIL out of memory")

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
