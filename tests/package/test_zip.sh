#!/usr/bin/env bash
# The Windows zip (cpack -G ZIP in a Windows build): exactly Clipstock.exe, the read-me and the
# licence, at the top of the zip, for Notepad (CR LF; the read-me in Chinese and English, UTF-8
# with a byte order mark). LICENSE.txt is the project's LICENSE, then the terms of each runtime
# library the program carries, as the symbols of the build's (unstripped) Clipstock.exe show.
#   test_zip.sh WINDOWS-BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
rm -f "$build"/Clipstock-*-windows-x64.zip
(cd "$build" && cpack -G ZIP >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
zip=$(ls "$build"/Clipstock-*-windows-x64.zip)
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
x86_64-w64-mingw32-nm -C "$build/ui/Clipstock.exe" >"$symbols"
python3 - "$zip" "$(dirname "$0")/../../LICENSE" "$symbols" <<'PY'
import sys, zipfile

# A symbol that only that library's code defines, and what its notice says.
RUNTIME_NOTICES = (
    ("std::__throw_", "GNU General Public License version 3 with the GCC Runtime Library Exception"),
    ("__acrt_iob_func", "Zope Public License 2.1"),
    ("__gdtoa", "Copyright (c) 1997-2001 Lucent Technologies"),
    ("pthread_mutex_lock", "Copyright (c) 2011-2016 mingw-w64 project"),
    ("pthread_mutex_lock", "Copyright (c) 2010 Lockless Inc."),
)

def crlf_text(data, what):
    text = data.decode("utf-8")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), f"{what}: not CR LF throughout"
    return text.replace("\r\n", "\n")

with open(sys.argv[3]) as listing:
    symbols = [line.split(" ", 2)[-1].strip() for line in listing]
assert len(symbols) > 1000, "Clipstock.exe has no symbols to tell what it carries: test the build's own"
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(z.namelist())
    assert names == ["Clipstock.exe", "LICENSE.txt", "README.txt"], names
    assert z.read("Clipstock.exe")[:2] == b"MZ", "Clipstock.exe is not a Windows program"
    readme = z.read("README.txt")
    assert readme.startswith(b"\xef\xbb\xbf"), "no byte order mark"
    text = crlf_text(readme[3:], "README.txt")
    for expected in ("剪贴板中股票代码监视", "启动时会清空一次剪贴板", "empties the clipboard once",
                     "请先点“暂停监视”", "\"暂停监视\" (Pause) first", "关闭窗口（× 或 Alt+F4）会退出程序",
                     "Closing the window (x or Alt+F4) ends the program", "Cannot open clipboard",
                     "2017 年的股票列表", "The built-in listing is the one of 2017",
                     "Windows 7 SP1", "Windows 11"):
        assert expected in text, expected
    licence = crlf_text(z.read("LICENSE.txt"), "LICENSE.txt")
    with open(sys.argv[2]) as project:
        assert licence.startswith(project.read()), "LICENSE.txt does not begin with the project's LICENSE"
    for symbol, notice in RUNTIME_NOTICES:
        carried = any(name.startswith(symbol) for name in symbols)
        print(f"{symbol}: {'carried' if carried else 'not carried'} ({notice})")
        if carried:
            assert notice in licence, f"Clipstock.exe carries {symbol}, and LICENSE.txt lacks: {notice}"
print("PASS:", sys.argv[1].rsplit("/", 1)[-1], names)
PY
