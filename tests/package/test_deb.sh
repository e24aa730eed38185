#!/usr/bin/env bash
# The Debian package, as a user on a clean Debian 12 system gets it: installed there with
# apt-get (which brings its dependencies), the installed clipstock started on an Xvfb display
# shows its window, the desktop entry, the icons and the metadata are valid, lintian passes it,
# its copyright file holds the project's licence, and removing the package leaves nothing of it
# behind.
#
#   test_deb.sh CLIPSTOCK.DEB
# Needs root (chroot, mounts). The clean system is made once by debootstrap and kept under
# $CLIPSTOCK_TEST_CACHE (default /var/cache/clipstock-tests); every run unpacks it afresh.
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/debian_root.sh"

IDLE_TITLE="剪贴板中股票代码监视"
ICON_SIZES="16 22 24 32 48 64 128 256"

work=$(mktemp -d /var/tmp/clipstock-package-test.XXXXXX)
root="$work/root"
xvfb=
program=
cleanup() {
  local pid
  for pid in $program $xvfb; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # Anything the program started inside is gone with the root's processes.
  if [ -d "$root/proc" ]; then
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null || true
    done
  fi
  if debian_root_umount "$root"; then
    rm -rf --one-file-system "$work"
  else
    echo "cannot unmount everything under $root; left in place" >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM  # through the cleanup

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
# The paths of the system, without what changes by itself (logs, apt's and dpkg's own records).
snapshot() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run -o -path ./var/log \
      -o -path ./var/cache -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./root \) -prune -o -print |
    sort)
}

started=$(date +%s)
debian_root_make "$root"
debian_root_mount "$root"
cp "$deb" "$root/tmp/"
in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail -n 20 "$work/apt.log"; fail "apt-get update"; }
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" \
  >>"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log"; fail "apt-get install of the package"; }
echo "installed with its dependencies in $(($(date +%s) - started)) s"

# What the system holds without the package, its dependencies staying; then the package again.
in_root dpkg --purge clipstock >/dev/null
snapshot >"$work/without"
in_root dpkg -i "/tmp/$(basename "$deb")" >/dev/null
in_root dpkg -L clipstock | sort >"$work/files"

desktop=$(grep '^/usr/share/applications/.*\.desktop$' "$work/files") || fail "no desktop entry"
metainfo=$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/files") || fail "no metainfo"
for file in /usr/bin/clipstock /usr/bin/clipstock-scan /usr/share/man/man1/clipstock.1.gz \
            /usr/share/man/man1/clipstock-scan.1.gz; do
  grep -qx "$file" "$work/files" || fail "the package has no $file"
done
for page in clipstock clipstock-scan; do
  in_root zcat "/usr/share/man/man1/$page.1.gz" | head -n1 | grep -qi "^\.TH $page 1 " ||
    fail "the $page manual page does not read as one"
done
desktop-file-validate "$root$desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$root$metainfo" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the metainfo is not valid"; }
grep -q '^Categories=Office;Finance;Qt;$' "$root$desktop" || fail "the entry's categories"
icon=$(sed -n 's/^Icon=//p' "$root$desktop")
for size in $ICON_SIZES; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ "$(file -b "$png" | cut -d, -f1-2)" = "PNG image data, $size x $size" ] || fail "the $size px icon: $(file -b "$png")"
done
[ "$(in_root clipstock --version)" = "clipstock $(dpkg-deb -f "$deb" Version)" ] || fail "clipstock --version"

# Debian's own checker passes the package: no error and no warning but those it overrides, each
# override with its reason (a comment above it).
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds errors or warnings"; }
awk '/^#/ { reason = 1; next } /^[^[:space:]]/ { if (!reason) { print; bad = 1 } } /^$/ { reason = 0 } END { exit bad }' \
  "$root/usr/share/lintian/overrides/clipstock" >"$work/unexplained" ||
  { cat "$work/unexplained"; fail "a lintian override without its reason"; }
echo "lintian: no error or warning, $(grep -c '^clipstock: ' "$root/usr/share/lintian/overrides/clipstock") overrides with their reasons"
# The licence, as Debian keeps it: the copyright file in the machine-readable form, whose terms
# are the project's LICENSE.
copyright="$root/usr/share/doc/clipstock/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
sed -n '/^License: Expat$/,/^$/p' "$copyright" | tail -n +2 | sed -e 's/^ //' -e 's/^\.$//' >"$work/terms"
sed -n '/^Copyright (c) /,$p' "$here/../../LICENSE" | tail -n +3 | diff - "$work/terms" ||
  fail "the copyright file's terms are not the LICENSE"
grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$here/../../LICENSE")" "$copyright" ||
  fail "the copyright file's holder is not the LICENSE's"
in_root zcat /usr/share/doc/clipstock/changelog.gz | head -n1 |
  grep -q "^clipstock ($(dpkg-deb -f "$deb" Version)) " || fail "the changelog does not begin with this version"

# The installed program on a display, as the menu entry starts it.
exec 3>"$work/display"
# A desktop always has clients (its window manager); this bare server would reset each time the
# test's own xdotool left it alone, and refuse connections while it does.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
mkdir -m 700 -p "$root/tmp/runtime"
command=$(sed -n 's/^Exec=//p' "$root$desktop")
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  XDG_RUNTIME_DIR=/tmp/runtime $command >"$work/clipstock.log" 2>&1 &
program=$!
window=
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --name "^$IDLE_TITLE\$" 2>/dev/null | head -n1) && [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || { cat "$work/clipstock.log"; fail "clipstock ended"; }
  sleep 0.1
done
[ -n "$window" ] || { cat "$work/clipstock.log"; fail "the window did not appear"; }
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the window is not viewable"
wm_class=$(xprop -id "$window" WM_CLASS | sed 's/.*= //')
startup_class=$(sed -n 's/^StartupWMClass=//p' "$root$desktop")
[[ "$wm_class" == *"\"$startup_class\""* ]] || fail "WM_CLASS $wm_class does not match StartupWMClass=$startup_class"
echo "the installed clipstock shows its window $window (WM_CLASS $wm_class)"
kill "$program"
wait "$program" 2>/dev/null || true
program=

# Removing it leaves the system as it was without it.
in_root dpkg -r clipstock >/dev/null
snapshot >"$work/after-remove"
diff "$work/without" "$work/after-remove" >"$work/left" || { cat "$work/left"; fail "dpkg -r left this behind"; }
# A package without configuration files is gone with dpkg -r; otherwise purging removes those.
if in_root dpkg-query -W -f='${Status}' clipstock 2>/dev/null | grep -q config-files; then
  in_root dpkg --purge clipstock >/dev/null
fi
snapshot >"$work/after-purge"
diff "$work/without" "$work/after-purge" >"$work/left" || { cat "$work/left"; fail "purging left this behind"; }
while read -r file; do
  [ -d "$root$file" ] || [ ! -e "$root$file" ] || fail "$file is still there"
done <"$work/files"
echo "PASS ($(wc -l <"$work/files") paths installed and removed; $(($(date +%s) - started)) s)"
