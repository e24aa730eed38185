# Shared by the project's scripts: installing Debian packages, configuring, building, testing.
# Every build lives in build/<name>. The Debian packages are listed in scripts/packages/<list>.txt
# (one package a line, # for comments): build (any build), build-linux and build-windows (each
# program's build), run (running the Linux program), package (making its .deb), test and
# test-windows (the tests).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages PART...: installs the packages of each part that are not installed yet.
install_packages() {
  local part missing=()
  for part in "$@"; do
    while read -r pkg; do
      [ -n "$pkg" ] || continue
      dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$ROOT/scripts/packages/$part.txt")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q \
    --no-install-recommends "${missing[@]}"
}

# configure NAME CMAKE-ARGS...: configures build/NAME.
configure() {
  local name=$1; shift
  cmake -S "$ROOT" -B "$ROOT/build/$name" -G Ninja "$@"
}

# The Linux program as users run it (Release): scripts/run.sh, the package and its test.
configure_run_build() {
  configure run -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCLIPSTOCK_BENCH=OFF -DCLIPSTOCK_BACKENDS=qt
}

build() {
  cmake --build "$ROOT/build/$1" --parallel "$JOBS"
}

# run_ctest NAME CTEST-ARGS...: runs the tests of build/NAME.
run_ctest() {
  local name=$1; shift
  ctest --test-dir "$ROOT/build/$name" --output-on-failure --parallel "$JOBS" "$@"
}
