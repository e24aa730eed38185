#!/usr/bin/env bash
# The Windows zip (cpack -G ZIP in a Windows build): exactly Clipstock.exe and the read-me, the
# read-me in Chinese and English for Notepad (UTF-8 with a byte order mark, CR LF), both at the
# top of the zip.
#   test_zip.sh WINDOWS-BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
rm -f "$build"/Clipstock-*-windows-x64.zip
(cd "$build" && cpack -G ZIP >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
zip=$(ls "$build"/Clipstock-*-windows-x64.zip)
python3 - "$zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(z.namelist())
    assert names == ["Clipstock.exe", "README.txt"], names
    assert z.read("Clipstock.exe")[:2] == b"MZ", "Clipstock.exe is not a Windows program"
    readme = z.read("README.txt")
    assert readme.startswith(b"\xef\xbb\xbf"), "no byte order mark"
    text = readme[3:].decode("utf-8")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), "not CR LF throughout"
    for expected in ("剪贴板中股票代码监视", "启动时会清空一次剪贴板", "empties the clipboard once",
                     "请先点“暂停监视”", "\"暂停监视\" (Pause) first", "关闭窗口（× 或 Alt+F4）会退出程序",
                     "Closing the window (x or Alt+F4) ends the program", "Cannot open clipboard",
                     "2017 年的股票列表", "The built-in listing is the one of 2017",
                     "Windows 7 SP1", "Windows 11"):
        assert expected in text, expected
print("PASS:", sys.argv[1].rsplit("/", 1)[-1], names)
PY
