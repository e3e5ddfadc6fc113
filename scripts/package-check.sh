#!/usr/bin/env bash
# Checks that the release archives rebuild bit for bit: clones this commit
# twice, into two folders of different names and depths, runs
# scripts/package.sh in each, and compares the archives and SHA256SUMS byte
# for byte.  It also unpacks them and checks that no file holds either
# clone's path, and, when this tree is clean and `make package` has run
# here, that this tree's archives are the same bytes as well.
#
#   scripts/package-check.sh      (make package-check; about twice make package)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=$(git rev-parse HEAD)
work=$(mktemp -d /tmp/quellgate-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
start=$SECONDS

clones=("$work/first/quellgate" "$work/the/second/clone/qg")
for clone in "${clones[@]}"; do
  echo "package-check: cloning $commit into $clone"
  git clone -q "$root" "$clone"
  git -C "$clone" checkout -q "$commit"
  echo "package-check: make package in $clone ($((SECONDS - start)) s so far)"
  (cd "$clone" && scripts/package.sh) >"$clone.log" 2>&1 || {
    tail -n 40 "$clone.log" >&2
    echo "package-check: FAILED: packaging in $clone failed" >&2
    exit 1
  }
done

failed=0
first=${clones[0]}/build/packages
second=${clones[1]}/build/packages
for file in $(cd "$first" && ls); do
  if cmp -s "$first/$file" "$second/$file"; then
    echo "package-check: same bytes: $file"
  else
    echo "package-check: FAILED: $file differs between the two clones" >&2
    failed=1
  fi
done
if [ "$(cd "$first" && ls)" != "$(cd "$second" && ls)" ]; then
  echo "package-check: FAILED: the clones made different files" >&2
  failed=1
fi

# No build path in any file of the archives.
unpacked=$work/unpacked
mkdir -p "$unpacked"
for archive in "$first"/quellgate-*.tar.gz; do tar -xzf "$archive" -C "$unpacked"; done
for archive in "$first"/quellgate-*.zip; do
  python3 -m zipfile -e "$archive" "$unpacked"
done
for file in $(find "$unpacked" -type f | sort); do
  for path in "$work" "$root"; do
    if strings -a "$file" | grep -qF "$path"; then
      echo "package-check: FAILED: ${file#"$unpacked"/} holds the path $path" >&2
      failed=1
    fi
  done
done

# This tree's own archives, when they are of this very commit.
if [ -f build/packages/SHA256SUMS ] && git diff --quiet HEAD &&
   [ -z "$(git status --porcelain --untracked-files=no)" ]; then
  if cmp -s build/packages/SHA256SUMS "$first/SHA256SUMS"; then
    echo "package-check: this tree's build/packages has the same SHA256SUMS"
  else
    echo "package-check: FAILED: this tree's build/packages differs from the clones'" >&2
    failed=1
  fi
fi

echo "package-check: $((SECONDS - start)) s; SHA256SUMS:"
cat "$first/SHA256SUMS"
if [ "$failed" -ne 0 ]; then
  echo "package-check: FAILED" >&2
  exit 1
fi
echo "package-check: the archives rebuild bit for bit"
