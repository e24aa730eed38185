# A clean Debian 12 system to install the package into: a debootstrap minbase tree, made once
# and kept as a tarball in a cache outside the repository, unpacked afresh for every run.
# Source it, then
#   debian_root_make DIR   unpacks a clean system into DIR (made if missing)
#   debian_root_mount DIR  mounts /proc, /dev and the X socket directory into it
#   debian_root_umount DIR unmounts everything under DIR (safe to call twice, or early)
# The mirror is the one this machine's apt uses.

CLIPSTOCK_TEST_CACHE=${CLIPSTOCK_TEST_CACHE:-/var/cache/clipstock-tests}
DEBIAN_SUITE=bookworm

# The first Debian mirror apt is configured with (deb822 sources, then the one-line format).
debian_mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -- '-security' | head -n1)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $0 !~ /security/ { print ($2 ~ /^\[/ ? $3 : $2); exit }' \
                         /etc/apt/sources.list 2>/dev/null)
  echo "${uri:-http://deb.debian.org/debian}"
}

# The apt sources of the clean system: the Debian entries of this machine's own.
_debian_root_sources() {
  local mirror
  mirror=$(debian_mirror)
  echo "deb $mirror $DEBIAN_SUITE main"
  echo "deb $mirror $DEBIAN_SUITE-updates main"
}

_debian_root_tarball() {
  local tarball="$CLIPSTOCK_TEST_CACHE/debian12-minbase.tar" work
  mkdir -p "$CLIPSTOCK_TEST_CACHE"
  (
    # One maker at a time; the others wait and use its result.
    flock 9
    [ -s "$tarball" ] && exit 0
    work=$(mktemp -d "$CLIPSTOCK_TEST_CACHE/make.XXXXXX")
    trap 'rm -rf --one-file-system "$work"' EXIT
    echo "making a Debian 12 minbase system (once; kept in $CLIPSTOCK_TEST_CACHE)" >&2
    debootstrap --variant=minbase "$DEBIAN_SUITE" "$work/root" "$(debian_mirror)" >"$work/log" 2>&1 ||
      { tail -n 20 "$work/log" >&2; exit 1; }
    _debian_root_sources >"$work/root/etc/apt/sources.list"
    rm -rf "$work/root/var/cache/apt/archives/"*.deb "$work/root/var/lib/apt/lists/"*
    tar -C "$work/root" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
  ) 9>"$CLIPSTOCK_TEST_CACHE/minbase.lock"
  echo "$tarball"
}

debian_root_make() {
  local tarball
  tarball=$(_debian_root_tarball) || return 1
  mkdir -p "$1"
  tar -C "$1" -xf "$tarball"
  # The mirror may have changed since the tarball was made.
  _debian_root_sources >"$1/etc/apt/sources.list"
  cp /etc/resolv.conf "$1/etc/resolv.conf" 2>/dev/null || true
}

debian_root_mount() {
  local root=$1
  mount -t proc proc "$root/proc"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  # Downloaded packages are kept between runs.
  mkdir -p "$CLIPSTOCK_TEST_CACHE/apt-archives/partial"
  mount --bind "$CLIPSTOCK_TEST_CACHE/apt-archives" "$root/var/cache/apt/archives"
}

debian_root_umount() {
  local root mounts
  root=$(cd "$1" 2>/dev/null && pwd) || return 0
  # Deepest first.
  mounts=$(awk -v root="$root/" 'index($2 "/", root) == 1 { print $2 }' /proc/self/mounts | sort -r)
  for mount in $mounts; do umount "$mount" 2>/dev/null || umount -l "$mount"; done
  ! awk -v root="$root/" 'index($2 "/", root) == 1 { found = 1 } END { exit !found }' /proc/self/mounts
}
