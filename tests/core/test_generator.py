#!/usr/bin/env python3
"""CTest: the stock table generator refuses malformed listings with a message that names the
file, the line and the fault, writes nothing for them, and accepts valid ones.

Usage: test_generator.py GENERATOR FIXTURES_DIR BUILT_IN_TABLE
"""
import os
import subprocess
import sys
import tempfile

# fixture, line, a phrase of the fault
MALFORMED = [
    ("bad-no-tab.tsv", 2, "not code<TAB>name: the line has no tab"),
    ("bad-two-tabs.tsv", 3, "not code<TAB>name: the line has 2 tabs, expected 1"),
    ("bad-empty-code.tsv", 2, "empty code"),
    ("bad-empty-name.tsv", 2, "empty name"),
    ("bad-space-in-name.tsv", 2, "name contains a space"),
    ("bad-ideographic-space.tsv", 2, "name contains a space character U+3000"),
    ("bad-space-in-code.tsv", 2, "code contains a space"),
    ("bad-repeated-code.tsv", 3, 'repeated code "000001" (first on line 1)'),
    ("bad-repeated-name.tsv", 3, 'repeated name "平安银行" (first on line 1)'),
    ("bad-utf8.tsv", 2, "invalid UTF-8 at byte 14 of the line (byte 0xFF)"),
    ("bad-utf8-surrogate.tsv", 2, "invalid UTF-8 at byte 11 of the line (byte 0xED)"),
    ("bad-crlf.tsv", 1, "name contains a carriage return U+000D"),
    ("bad-control.tsv", 2, "code contains a control character U+0001"),
    ("bad-bom.tsv", 1, "code contains a byte order mark U+FEFF"),
    ("bad-empty-line.tsv", 2, "not code<TAB>name: the line has no tab"),
    ("bad-empty.tsv", 1, "the table has no rows"),
]


def run(generator, table, output):
    return subprocess.run([sys.executable, generator, "--input", table, "--output", output],
                          capture_output=True, text=True, encoding="utf-8")


def main():
    generator, fixtures, built_in = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, line, fault in MALFORMED:
            path = os.path.join(fixtures, name)
            out = os.path.join(tmp, name + ".cpp")
            r = run(generator, path, out)
            where = "%s:%d: " % (path, line)
            if r.returncode == 0:
                failures.append("%s: accepted" % name)
            elif (where + fault) not in r.stderr:
                failures.append("%s: expected %r in:\n%s" % (name, where + fault, r.stderr))
            elif os.path.exists(out):
                failures.append("%s: wrote %s although the table is malformed" % (name, out))
            else:
                print("ok  %s -> %s" % (name, r.stderr.splitlines()[0]))
        # Several faults are all reported.
        r = run(generator, os.path.join(fixtures, "bad-crlf.tsv"), os.path.join(tmp, "x.cpp"))
        if r.stderr.count("carriage return") != 2:
            failures.append("bad-crlf.tsv: expected a message for each of the 2 lines:\n" + r.stderr)
        # A missing file is named.
        missing = os.path.join(tmp, "no-such-table.tsv")
        r = run(generator, missing, os.path.join(tmp, "y.cpp"))
        if r.returncode == 0 or missing not in r.stderr:
            failures.append("missing file: expected a message naming it:\n" + r.stderr)
        # Valid listings are accepted.
        for path in (built_in, os.path.join(fixtures, "odd-valid.tsv")):
            out = os.path.join(tmp, "ok.cpp")
            r = run(generator, path, out)
            if r.returncode != 0 or not os.path.exists(out):
                failures.append("%s: refused:\n%s" % (path, r.stderr))
            else:
                print("ok  %s accepted" % path)
            if os.path.exists(out):
                os.unlink(out)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
