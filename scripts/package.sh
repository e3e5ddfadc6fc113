#!/usr/bin/env bash
# The release archives, in build/packages: the Windows DLL and the 32-bit
# Linux library, each with the install layout, README.txt and the licence,
# and SHA256SUMS beside them.
#
#   scripts/package.sh        (make package; the bootstrap comes first)
#
# Each platform builds in a folder of its own (build/package-win32,
# build/package-i386) without the tests, so that packaging builds only the
# library and tier0.  The archives are reproducible: the binaries carry no
# build path or link time (CMakeLists.txt), and scripts/normalize-archive.py
# fixes the members' order, times and owners, the time being the last
# commit's (SOURCE_DATE_EPOCH, when it is not set already).  The same commit
# built in any folder of a Debian 12 machine gives the same bytes; see
# scripts/package-check.sh.  Each step says what it does and the time so far.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=build/packages

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
    echo "package: not a git clone, and SOURCE_DATE_EPOCH is not set" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

start=$SECONDS
steps=7
n=0
step() {
  n=$((n + 1))
  printf 'package: [%d/%d] %s (%d s so far)\n' "$n" "$steps" "$1" $((SECONDS - start))
}

rm -rf "$out"
mkdir -p "$out"
for preset in win32 i386; do
  dir=build/package-$preset
  step "$preset: configuring $dir"
  # The preset package-$preset (CMakePresets.json): the target's toolchain
  # without the tests, so that installing (cpack) needs the library alone,
  # not the whole tree, and with no variable that only the tests read; the
  # library is linked with its installed run path ($ORIGIN) at once, since
  # a build path rewritten at install leaves its length behind.
  cmake --preset "package-$preset" >/dev/null
  step "$preset: building the library, tier0 and README.txt"
  cmake --build "$dir" --target quellgate_mm operators_readme -j2
  step "$preset: laying out the archive (cpack)"
  (cd "$dir" && cpack -B "$root/$out" >/dev/null)
done
rm -rf "$out/_CPack_Packages"

step "fixing order, times and owners (commit time $SOURCE_DATE_EPOCH); SHA256SUMS"
scripts/normalize-archive.py --epoch "$SOURCE_DATE_EPOCH" "$out"/quellgate-*.zip "$out"/quellgate-*.tar.gz
(cd "$out" && sha256sum quellgate-*.zip quellgate-*.tar.gz >SHA256SUMS)
echo "package: done in $((SECONDS - start)) s:"
(cd "$out" && cat SHA256SUMS)
