#!/usr/bin/env python3
"""Check a stock listing and turn it into built-in C++ data.

Usage:  generate_stock_table.py --input TABLE.tsv --output FILE.cpp [--namespace NS]
        generate_stock_table.py --input TABLE.tsv --check

The listing is UTF-8 text, one stock per line: code, one TAB, name; LF line endings (the last
line may lack its LF). A table is refused, with one message per fault of the form
"FILE:LINE: fault", when a line is not exactly code TAB name, a code or name is empty, a name
holds a space (or a code holds whitespace), either holds a control character (for example the
CR of CRLF line endings) or a byte order mark, a code or name repeats an earlier one, a line is
not valid UTF-8, or the table has no rows.

The emitted .cpp defines, in namespace NS (default clipstock::detail),
    std::span<const std::u16string_view> StockNames() noexcept;
    std::span<const std::u16string_view> StockCodes() noexcept;
over constant-initialised arrays in table order. Every character that is not printable ASCII
is written as a \\uXXXX or \\UXXXXXXXX escape, so the output is plain ASCII and correct for any
table that passes the checks. The output file is written only when the table is valid.

Nothing of the listing's file name reaches the output unescaped: the header comment names the
file with every byte outside [A-Za-z0-9._+-] written as %XX (the bytes of its name in the
file system's encoding), so a name with line breaks, quotes or any other character cannot
change the generated source. Messages name the file as given, with any character that the
terminal's encoding lacks written as an escape.
"""
import argparse
import os
import sys
import tempfile
import unicodedata

MAX_MESSAGES = 50


def utf16_len(s):
    return len(s.encode("utf-16-le")) // 2


def describe(ch):
    return "U+%04X" % ord(ch)


def field_faults(kind, text):
    """Faults of one code or name (kind is "code" or "name")."""
    faults = []
    if text == "":
        return ["empty %s" % kind]
    for ch in text:
        if ch == "\r":
            faults.append("%s contains a carriage return U+000D (CRLF line endings?)" % kind)
        elif ch == "\ufeff":
            faults.append("%s contains a byte order mark U+FEFF" % kind)
        elif ch == " ":
            faults.append("%s contains a space" % kind)
        elif ch.isspace() or unicodedata.category(ch).startswith("Z"):
            faults.append("%s contains a space character %s" % (kind, describe(ch)))
        elif unicodedata.category(ch) in ("Cc", "Cs"):
            faults.append("%s contains a control character %s" % (kind, describe(ch)))
        else:
            continue
        break  # one fault of this kind per field is enough
    return faults


def read_table(path):
    """Returns (rows, messages); rows is a list of (code, name)."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        return [], ["%s: cannot read the stock table: %s" % (path, e.strerror or e)]
    lines = raw.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()  # the LF that ends the last line
    if not lines:
        return [], ["%s:1: the table has no rows" % path]
    rows, messages = [], []
    first_code, first_name = {}, {}
    for number, line in enumerate(lines, start=1):
        where = "%s:%d: " % (path, number)
        try:
            text = line.decode("utf-8", errors="strict")
        except UnicodeDecodeError as e:
            messages.append(where + "invalid UTF-8 at byte %d of the line (byte 0x%02X)"
                            % (e.start + 1, line[e.start]))
            continue
        fields = text.split("\t")
        if len(fields) != 2:
            if len(fields) == 1:
                messages.append(where + "not code<TAB>name: the line has no tab")
            else:
                messages.append(where + "not code<TAB>name: the line has %d tabs, expected 1"
                                % (len(fields) - 1))
            continue
        code, name = fields
        faults = field_faults("code", code) + field_faults("name", name)
        if faults:
            messages.extend(where + fault for fault in faults)
            continue
        if code in first_code:
            messages.append(where + "repeated code \"%s\" (first on line %d)"
                            % (code, first_code[code]))
            continue
        if name in first_name:
            messages.append(where + "repeated name \"%s\" (first on line %d)"
                            % (name, first_name[name]))
            continue
        first_code[code] = number
        first_name[name] = number
        rows.append((code, name))
    return rows, messages


SAFE_NAME_BYTES = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._+-")


def comment_safe_name(path):
    """The file's base name for a // comment: bytes outside SAFE_NAME_BYTES as %XX."""
    raw = os.fsencode(os.path.basename(path))
    return "".join(chr(b) if b in SAFE_NAME_BYTES else "%%%02X" % b for b in raw)


def cpp_literal(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch in '\\"?':
            out.append("\\" + ch)
        elif 0x20 <= o < 0x7F:
            out.append(ch)
        elif o < 0xA0:
            out.append("\\%03o" % o)  # never reached for a valid table; octal is exact
        elif o <= 0xFFFF:
            out.append("\\u%04X" % o)
        else:
            out.append("\\U%08X" % o)
    return 'u"' + "".join(out) + '"'


def view(s):
    return "std::u16string_view{%s, %d}" % (cpp_literal(s), utf16_len(s))


def render(rows, source, namespace):
    names = ",\n".join("    " + view(name) for _, name in rows)
    codes = ",\n".join("    " + view(code) for code, _ in rows)
    return f"""// Generated by core/generate_stock_table.py from {comment_safe_name(source)}. Do not edit.
// {len(rows)} rows, in table order.
#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

namespace {namespace} {{
namespace {{

constexpr std::u16string_view kNames[] = {{
{names}
}};

constexpr std::u16string_view kCodes[] = {{
{codes}
}};

static_assert(std::size(kNames) == {len(rows)} && std::size(kCodes) == {len(rows)},
              "the code list and the name list must have the same length");

}}  // namespace

std::span<const std::u16string_view> StockNames() noexcept {{ return kNames; }}
std::span<const std::u16string_view> StockCodes() noexcept {{ return kCodes; }}

}}  // namespace {namespace}
"""


def main():
    # File names come from the command line and may hold anything: never fail on printing one.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="backslashreplace")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True, help="the stock listing (code<TAB>name, UTF-8)")
    parser.add_argument("--output", help="the .cpp file to write")
    parser.add_argument("--namespace", default="clipstock::detail")
    parser.add_argument("--check", action="store_true", help="only check the table")
    args = parser.parse_args()
    if not args.check and not args.output:
        parser.error("--output is required unless --check is given")

    rows, messages = read_table(args.input)
    if messages:
        for m in messages[:MAX_MESSAGES]:
            print("error: " + m, file=sys.stderr)
        if len(messages) > MAX_MESSAGES:
            print("error: %s: %d more faults not shown" % (args.input, len(messages) - MAX_MESSAGES),
                  file=sys.stderr)
        print("error: %s: the stock table is malformed; nothing was generated" % args.input,
              file=sys.stderr)
        return 1
    if args.check:
        return 0

    text = render(rows, args.input, args.namespace)
    out_dir = os.path.dirname(os.path.abspath(args.output))
    os.makedirs(out_dir, exist_ok=True)
    # Write to a temporary file and rename, so a failed run never leaves a partial output.
    fd, tmp = tempfile.mkstemp(dir=out_dir, suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="\n") as f:
            f.write(text)
        os.replace(tmp, args.output)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
