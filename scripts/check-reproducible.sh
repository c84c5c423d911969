#!/usr/bin/env bash
# Builds the release packages twice from one commit, in two clones at folders of different
# names and depths, and compares what they made byte by byte: the modules as built, the
# bundles, the packages, and, where a package differs, the files inside it. It costs two
# full builds, so it is not part of the test suite.
#
#   scripts/check-reproducible.sh [COMMIT]        (default: HEAD; uncommitted changes are not built)
#
# Environment: NIMBEL_REPRO_DIR (where the clones go, default a new folder in /tmp, kept
# when something differs), NIMBEL_JOBS (build jobs per build, default 4).
# Exit code 0 when everything is identical, 1 when anything differs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
work=${NIMBEL_REPRO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/nimbel-reproducible.XXXXXX")}
export NIMBEL_JOBS=${NIMBEL_JOBS:-4}
first="$work/one/nimbel"
second="$work/second-build/elsewhere/nimbel-native"

if [ -n "$(git -C "$root" status --porcelain)" ] && [ -z "${1:-}" ]; then
  echo "check-reproducible.sh: uncommitted changes are not part of the check; building $commit" >&2
fi

build() {  # build <folder> <name>
  local tree=$1 name=$2
  mkdir -p "$(dirname "$tree")"
  git clone --quiet --no-local "$root" "$tree"
  git -C "$tree" checkout --quiet --detach "$commit"
  # The Windows benchmark's sources, if this checkout has them, spare a download.
  if [ -f "$root/out/deps/benchmark/CMakeLists.txt" ]; then
    mkdir -p "$tree/out/deps"
    cp -R "$root/out/deps/benchmark" "$tree/out/deps/"
  fi
  echo "=== Build $name in $tree"
  (cd "$tree" && ./scripts/package.sh > "$work/$name.log" 2>&1) ||
    { tail -n 40 "$work/$name.log"; echo "check-reproducible.sh: build $name failed (log: $work/$name.log)" >&2; exit 1; }
}

build "$first" one
build "$second" two

same=0
different=0
compare() {  # compare <file in first> <file in second> <label>
  if cmp -s "$1" "$2"; then
    same=$((same + 1))
  else
    different=$((different + 1))
    echo "DIFFERS: $3"
  fi
}
# Every file of two folders, by relative path; a file only on one side differs too.
compare_folders() {  # compare_folders <folder in first> <folder in second> <label>
  local a=$1 b=$2 label=$3 path
  while IFS= read -r path; do
    if [ -f "$a/$path" ] && [ -f "$b/$path" ]; then
      compare "$a/$path" "$b/$path" "$label/$path"
    else
      different=$((different + 1))
      echo "DIFFERS: $label/$path (only in one build)"
    fi
  done < <( (cd "$a" && find . -type f; cd "$b" && find . -type f) | sed 's|^\./||' | LC_ALL=C sort -u)
}
# What a differing package holds, unpacked side by side.
unpack() {  # unpack <package> <folder>
  mkdir -p "$2"
  case "$1" in
    *.deb) dpkg-deb -x "$1" "$2/data" && dpkg-deb -e "$1" "$2/control" ;;
    *.tar.gz) tar -xzf "$1" -C "$2" ;;
    *.zip) unzip -q "$1" -d "$2" ;;
    *) return 1 ;;
  esac
}

product=$(sed -n 's/^product=//p' "$first/out/release/nimbel-release.txt")
bundle="$product.vst3"
echo
echo "=== Modules as built"
compare "$first/out/release/$bundle/Contents/x86_64-linux/$product.so" \
  "$second/out/release/$bundle/Contents/x86_64-linux/$product.so" "Linux module (out/release)"
compare "$first/out/windows/$bundle/Contents/x86_64-win/$bundle" \
  "$second/out/windows/$bundle/Contents/x86_64-win/$bundle" "Windows module (out/windows)"
echo "=== Bundles as built"
compare_folders "$first/out/release/$bundle" "$second/out/release/$bundle" "Linux bundle"
compare_folders "$first/out/windows/$bundle" "$second/out/windows/$bundle" "Windows bundle"
compare_folders "$first/out/release/presets" "$second/out/release/presets" "factory presets"
echo "=== Packages"
for package in "$first"/out/dist/*; do
  name=$(basename "$package")
  before=$different
  compare "$package" "$second/out/dist/$name" "out/dist/$name"
  if [ "$different" -gt "$before" ] && unpack "$package" "$work/unpacked/one/$name" 2>/dev/null &&
    unpack "$second/out/dist/$name" "$work/unpacked/two/$name" 2>/dev/null; then
    compare_folders "$work/unpacked/one/$name" "$work/unpacked/two/$name" "  inside $name"
  fi
done
if [ -d "$first/out/dist-debug" ] || [ -d "$second/out/dist-debug" ]; then
  compare_folders "$first/out/dist-debug" "$second/out/dist-debug" "out/dist-debug"
fi
(cd "$first/out/dist" && ls -l --time-style=+ -- *)

echo
echo "Commit $commit: $same files identical, $different different."
if [ "$different" -eq 0 ]; then
  [ -n "${NIMBEL_REPRO_DIR:-}" ] || rm -rf "$work"
  exit 0
fi
echo "The two builds are kept in $work"
exit 1
