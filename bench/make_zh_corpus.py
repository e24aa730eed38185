#!/usr/bin/env python3
"""Writes real Chinese prose, taken from the Chinese documentation that Debian packages ship,
to one UTF-8 file: the Debian Reference in Chinese (debian-reference-zh-cn), the Chinese manual
pages (manpages-zh, their markup removed) and the zh_CN message catalogues of the installed
programs. Only lines with Chinese characters are kept, in a fixed order, so the same packages
give the same file.

usage: make_zh_corpus.py OUTPUT
"""
import gettext
import glob
import gzip
import re
import sys

CJK = re.compile(r"[\u4e00-\u9fff]")


def reference():
    for path in sorted(glob.glob("/usr/share/debian-reference/*.zh-cn.txt.gz")):
        with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
            yield from f


TROFF_ESCAPE = re.compile(r"\\(f[BIRP]|f\(..|\(..|s[-+]?\d|[-&e|^ ])")


def manpages():
    for path in sorted(glob.glob("/usr/share/man/zh_CN/man*/*.gz")):
        try:
            with gzip.open(path, "rt", encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        for line in text.splitlines():
            if line.startswith((".", "'")):  # a request: keep the text of a heading or a font change
                request, _, rest = line.partition(" ")
                line = rest if request in (".SH", ".SS", ".B", ".I", ".BR", ".IR") else ""
            yield TROFF_ESCAPE.sub("", line).replace('"', "") + "\n"


def catalogues():
    for path in sorted(glob.glob("/usr/share/locale/zh_CN/LC_MESSAGES/*.mo")):
        try:
            with open(path, "rb") as f:
                catalogue = gettext.GNUTranslations(f)._catalog  # the translations, by message
        except (OSError, UnicodeDecodeError, ValueError):
            continue
        for key in sorted(catalogue, key=str):
            for line in str(catalogue[key]).splitlines():
                yield line + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    total = 0
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        for source in (reference(), manpages(), catalogues()):
            for line in source:
                if CJK.search(line):
                    out.write(line)
                    total += len(line)
    if total == 0:
        sys.exit("make_zh_corpus.py: no Chinese text found: install debian-reference-zh-cn and manpages-zh")
    print(f"{sys.argv[1]}: {total:,} characters of Chinese text")


if __name__ == "__main__":
    main()
