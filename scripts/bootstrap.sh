#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building and testing
# Quellgate, all from Debian's own packages: make, CMake, g++, GoogleTest
# and Google Benchmark, then any further packages named on the command line
# (the targets that need more name them: see the Makefile).  As root it
# installs them with apt-get; otherwise it names the exact command and fails.
#
# On a bare machine run it by hand first, as root: it installs make, which
# the README's commands need.  Every make target runs it again, to add what
# that target needs; make is there then, so it is not looked for.
#
#   scripts/bootstrap.sh [PACKAGE...]
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake || need+=(cmake)
have_cmd g++ || need+=(g++)
[ -n "${MAKELEVEL:-}" ] || have_cmd make || need+=(make)
for pkg in libgtest-dev libgmock-dev libbenchmark-dev; do
  have_pkg "$pkg" || need+=("$pkg")
done
# Extra packages by name; the word `win32` stands for the Windows cross
# toolchain and Wine, whose 32-bit half needs Debian's i386 architecture,
# and clang with lld-link for the ABI check's host.
foreign_arch=
for pkg in "$@"; do
  if [ "$pkg" = win32 ]; then
    for p in g++-mingw-w64-i686 wine wine32:i386 clang lld; do
      have_pkg "$p" || need+=("$p")
    done
    dpkg --print-foreign-architectures | grep -qx i386 || foreign_arch=i386
    continue
  fi
  have_pkg "$pkg" || need+=("$pkg")
done

[ ${#need[@]} -eq 0 ] && exit 0

cmd="apt-get install -y --no-install-recommends ${need[*]}"
if [ "$(id -u)" -eq 0 ]; then
  echo "bootstrap: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ -n "$foreign_arch" ] && dpkg --add-architecture "$foreign_arch"
  apt-get update -qq
  $cmd
else
  echo "bootstrap: missing ${need[*]}; run as root:" >&2
  [ -n "$foreign_arch" ] && echo "  dpkg --add-architecture $foreign_arch" >&2
  echo "  apt-get update && $cmd" >&2
  exit 1
fi
