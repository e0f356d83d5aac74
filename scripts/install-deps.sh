#!/usr/bin/env bash
# Installs the Debian packages that the named groups need, only those missing:
#   scripts/install-deps.sh [build] [test] [fuzz]     (no group: all three)
# build: the program, its manual and the example makers (what `make demo` needs);
# test: GoogleTest, the X11 test libraries, the virtual X server and window manager of the window's
#   tests and screenshots, and the command-line judges of the tests (xmllint, xmlsec1, openssl,
#   pdftotext);
# fuzz: clang and its sanitizer runtimes for the fuzzing harnesses.
set -euo pipefail

build=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6network6
  libssl-dev
  libxml2-dev
  libxmlsec1-dev libxmlsec1-openssl
  libxcb1-dev
)
test=(
  libgtest-dev libgmock-dev
  libx11-dev libxtst-dev
  xvfb xauth xdotool openbox imagemagick python3
  openssl libxml2-utils xmlsec1 poppler-utils
)
fuzz=(clang libclang-rt-dev)

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build test fuzz)
packages=()
for group in "${groups[@]}"; do
  case "$group" in
    build) packages+=("${build[@]}") ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    *) echo "install-deps: unknown group \"$group\" (build, test or fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

# apt-get gives up at once when another package installation holds one of its locks (the package
# lists' or dpkg's); this waits for that lock, up to lock_wait seconds for the whole script, and says
# so. apt's own DPkg::Lock::Timeout would wait silently, and not for the package lists' lock.
lock_wait=300
deadline=$((SECONDS + lock_wait))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
  local status said=""
  while true; do
    status=0
    $sudo apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -ne 0 ] && [ "$SECONDS" -lt "$deadline" ] &&
      grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg frontend lock' "$errors"; then
      if [ -z "$said" ]; then
        echo "install-deps: another package installation holds the package manager's lock;" \
          "waiting for it, at most $((lock_wait / 60)) minutes in all..." \
          "($(grep -o -m 1 'Could not get lock.*' "$errors" | sed 's/^Could not get lock \([^ ]*\)\. It/\1: it/'))"
        said=yes
      fi
      sleep 5
      continue
    fi
    cat "$errors" >&2
    if [ "$status" -ne 0 ] && [ -n "$said" ] && grep -q 'Could not get lock' "$errors"; then
      echo "install-deps: the package manager's lock was not free within $((lock_wait / 60)) minutes." >&2
    fi
    return "$status"
  done
}

apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
