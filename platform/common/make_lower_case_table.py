#!/usr/bin/env python3
"""Writes lower_case_table.h: Unicode's simple lower-case mapping as runs of code points.

    python3 platform/common/make_lower_case_table.py > platform/common/lower_case_table.h

The mapping comes from this Python's Unicode database. Python lowers by the full mapping; where
that gives more than one character the simple mapping is the one listed here (only U+0130).
"""
import sys
import unicodedata

SIMPLE_WHERE_FULL_DIFFERS = {0x130: 0x69}


def mapping():
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        lower = chr(cp).lower()
        if len(lower) == 1:
            if ord(lower) != cp:
                yield cp, ord(lower)
        else:
            assert cp in SIMPLE_WHERE_FULL_DIFFERS, hex(cp)
            yield cp, SIMPLE_WHERE_FULL_DIFFERS[cp]


def runs(pairs):
    """(first, last, stride, delta): every stride-th code point from first to last maps to
    itself plus delta."""
    out = []
    for cp, lower in pairs:
        delta = lower - cp
        if out:
            first, last, stride, d = out[-1]
            step = cp - last
            if d == delta and ((first == last and step in (1, 2)) or step == stride):
                out[-1] = (first, cp, step, d)
                continue
        out.append((cp, cp, 1, delta))
    return out


def main():
    table = runs(mapping())
    w = sys.stdout.write
    w("// Unicode's simple lower-case mapping (Unicode %s), as runs of code points.\n"
      "// Made by make_lower_case_table.py; do not edit.\n#pragma once\n\n#include <cstdint>\n\n"
      "namespace lower_case {\n\nstruct Run {\n  char32_t first;\n  char32_t last;\n"
      "  std::uint8_t stride;  // every stride-th code point from first to last\n"
      "  std::int32_t delta;   // maps to itself plus delta\n};\n\n"
      "inline constexpr Run kRuns[] = {\n" % unicodedata.unidata_version)
    for first, last, stride, delta in table:
        w("    {0x%04X, 0x%04X, %d, %d},\n" % (first, last, stride, delta))
    w("};\n\n}  // namespace lower_case\n")


if __name__ == "__main__":
    main()
