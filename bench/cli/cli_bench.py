#!/usr/bin/env python3
"""clipstock-scan against a Hyperscan command line tool with a saved database (hs-stock-scan,
built from bench/cli/ where Hyperscan is installed), on 5 MB and 50 MB files of Chinese text.

Usage: bench/cli/cli_bench.py [--build-dir build/bench] [--rounds 15]

The text is real Chinese: the zh_CN message catalogues that Debian packages install under
/usr/share/locale, shuffled and repeated, with a stock name every 20 KB or so. The files are
made at bench time under the build directory. Both tools run as whole processes, interleaved
round by round (the order alternating), on files already in the page cache; the bench prints
the medians, the ratio clipstock-scan / Hyperscan tool (target: at most 0.8 on 50 MB) and each
tool's peak memory, and checks that both print the same lines.
"""
import argparse
import glob
import os
import random
import statistics
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def mo_strings(path):
    """The translated strings of a GNU .mo catalogue."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412DE else ">" if magic == 0xDE120495 else None
    if endian is None:
        return []
    _, count, _, table = struct.unpack(endian + "4I", data[4:20])
    out = []
    for i in range(count):
        length, offset = struct.unpack(endian + "2I", data[table + 8 * i: table + 8 * i + 8])
        try:
            out.append(data[offset: offset + length].decode("utf-8"))
        except UnicodeDecodeError:
            pass
    return out


def chinese_text():
    strings = []
    for path in sorted(glob.glob("/usr/share/locale/zh_CN/LC_MESSAGES/*.mo")):
        strings += [s for s in mo_strings(path) if any("\u4e00" <= c <= "\u9fff" for c in s)]
    return strings


def make_file(path, size, strings, names):
    rng = random.Random(20170418 + size)
    parts, total, next_name = [], 0, 10000
    while total < size:
        piece = rng.choice(strings) + "\n"
        if total >= next_name:
            piece = rng.choice(names) + piece
            next_name += 20000
        encoded = piece.encode("utf-8")
        parts.append(encoded)
        total += len(encoded)
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def timed(cmd):
    """Wall time of one run, its output discarded."""
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode not in (0, 1):
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), r.returncode, r.stderr.decode()))
    return elapsed


def peak_memory(cmd):
    """Peak resident memory (MiB) of one run, measured by GNU time (a small parent, unlike
    this script, whose own size a child's high-water mark would include); None without it."""
    if not os.path.exists("/usr/bin/time"):
        return None
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    return int(r.stderr.decode().strip().splitlines()[-1]) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--rounds", type=int, default=15)
    args = ap.parse_args()

    # Hyperscan and the rest of what the benchmarks need (scripts/packages/bench.txt).
    subprocess.run(["bash", "-c", '. "$0/scripts/lib.sh" && install_packages build test bench', ROOT],
                   check=True)
    if not os.path.exists(os.path.join(args.build_dir, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DCLIPSTOCK_BACKENDS="],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", args.build_dir], check=True, stdout=subprocess.DEVNULL)
    scan = os.path.join(args.build_dir, "tools", "clipstock-scan", "clipstock-scan")
    hs = os.path.join(args.build_dir, "bench", "cli", "hs-stock-scan")
    if not os.path.exists(hs):
        print("Hyperscan (libhyperscan-dev) was not found: the clipstock-scan bench is skipped.")
        return 0

    strings = chinese_text()
    if sum(len(s) for s in strings) < 100000:
        print("Too little Chinese text under /usr/share/locale/zh_CN: the bench is skipped.")
        return 0
    with open(os.path.join(ROOT, "core", "stocks.tsv"), encoding="utf-8") as f:
        names = [line.rstrip("\n").split("\t")[1] for line in f if "\t" in line]

    data_dir = os.path.join(args.build_dir, "cli-bench")
    os.makedirs(data_dir, exist_ok=True)
    db = os.path.join(data_dir, "stocks.hsdb")
    subprocess.run([hs, "--build", db], check=True)
    print("Text: %d strings from the zh_CN catalogues; Hyperscan database %d bytes"
          % (len(strings), os.path.getsize(db)))

    ok = True
    for label, size in (("5MB", 5 << 20), ("50MB", 50 << 20)):
        path = os.path.join(data_dir, "prose_%s.txt" % label)
        if not os.path.exists(path) or os.path.getsize(path) < size:
            make_file(path, size, strings, names)
        ours = subprocess.run([scan, path], capture_output=True)
        theirs = subprocess.run([hs, db, path], capture_output=True)
        if ours.stdout != theirs.stdout:
            print("%s: the two tools print different lines" % label)
            ok = False
        lines = ours.stdout.count(b"\n")
        times = {"clipstock-scan": [], "hs-stock-scan": []}
        cmds = {"clipstock-scan": [scan, path], "hs-stock-scan": [hs, db, path]}
        memory = {name: peak_memory(cmd) or 0.0 for name, cmd in cmds.items()}
        for r in range(args.rounds):
            order = ["clipstock-scan", "hs-stock-scan"]
            if r % 2:
                order.reverse()
            for name in order:
                times[name].append(timed(cmds[name]))
        ours_t = statistics.median(times["clipstock-scan"])
        theirs_t = statistics.median(times["hs-stock-scan"])
        ratios = [a / b for a, b in zip(times["clipstock-scan"], times["hs-stock-scan"])]
        print("%-5s %d lines  clipstock-scan %.1f ms (%.0f MiB)  hs-stock-scan %.1f ms (%.0f MiB)  "
              "clipstock-scan/hs-stock-scan %.2f (median of round ratios %.2f)%s"
              % (label, lines, ours_t * 1e3, memory["clipstock-scan"], theirs_t * 1e3,
                 memory["hs-stock-scan"], ours_t / theirs_t, statistics.median(ratios),
                 "  target <= 0.80" if label == "50MB" else ""))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
