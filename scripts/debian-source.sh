#!/usr/bin/env bash
# Fetches one exact version of a Debian bookworm source package and unpacks
# it into DIR/src, for a library that Debian ships built for Linux only and
# that another target's toolchain must build (make's Windows Google
# Benchmark).  apt works from a sources list and state of its own under DIR,
# so the machine's apt configuration is neither needed nor changed; apt
# checks the files against the archive's signed index, dpkg-source against
# the .dsc.  Fails unless the unpacked tree is exactly VERSION; prints the
# files it fetched with their SHA-256.  A DIR/src already holding VERSION
# is kept as it is.
#
#   scripts/debian-source.sh PACKAGE VERSION DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: scripts/debian-source.sh PACKAGE VERSION DIR" >&2
  exit 2
fi
package=$1 version=$2
mkdir -p "$3"
dir=$(cd "$3" && pwd)

unpacked_version() {
  dpkg-parsechangelog -l "$dir/src/debian/changelog" -S Version 2>/dev/null || true
}

if [ -f "$dir/src/debian/changelog" ] && [ "$(unpacked_version)" = "$version" ]; then
  exit 0
fi
rm -rf "$dir/src"
mkdir -p "$dir/lists/partial" "$dir/download"
rm -f "$dir/download/"*
echo "deb-src http://deb.debian.org/debian bookworm main" >"$dir/sources.list"
apt_private=(-o "Dir::Etc::SourceList=$dir/sources.list"
             -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$dir/lists"
             -o APT::Sandbox::User=root)

echo "debian-source: fetching $package $version (bookworm main)"
apt-get "${apt_private[@]}" -qq update
(cd "$dir/download" && apt-get "${apt_private[@]}" -qq source --download-only "$package=$version")
dsc="$dir/download/${package}_${version#*:}.dsc"
if [ ! -f "$dsc" ]; then
  echo "debian-source: no $dsc: Debian no longer serves $package $version" >&2
  exit 1
fi
# The maintainer's own signature on the .dsc cannot be checked without
# Debian's developer keyring; gpgv's note of that is shown only on failure.
if ! dpkg-source -q -x "$dsc" "$dir/src" >"$dir/unpack.log" 2>&1; then
  cat "$dir/unpack.log" >&2
  exit 1
fi
rm -f "$dir/"*.orig.tar.*  # dpkg-source's copy beside DIR/src
got=$(unpacked_version)
if [ "$got" != "$version" ]; then
  echo "debian-source: $dsc unpacked as version '$got', not $version" >&2
  exit 1
fi
echo "debian-source: $package $version unpacked in $dir/src, from:"
sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]*\) [0-9]* \(.*\)/  \2 sha256 \1/p' "$dsc"
