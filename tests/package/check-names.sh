#!/usr/bin/env bash
# The packages' names: the four files and SHA256SUMS, named after the build's version, with
# "-dirty" exactly when the source tree has uncommitted changes, in characters every file
# system accepts; every sum matches.
#   check-names.sh DIST-FOLDER LINUX-RELEASE-BUILD SOURCE-TREE
dist=$1 release_build=$2 source_tree=$3
. "$(dirname "$0")/common.sh"

version=$(release_value version)
[ -n "$version" ] || fail "the build states no version"
if [ -n "$(git -C "$source_tree" status --porcelain)" ]; then version="$version-dirty"; fi
expected=$(printf '%s\n' "NIMBEL-Native-$version-windows-x64-setup.exe" "NIMBEL-Native-$version-windows-x64.zip" \
  "nimbel-native_${version}_amd64.deb" "NIMBEL-Native-$version-linux-x86_64.tar.gz" | LC_ALL=C sort)
listed=$(awk '{print $2}' "$dist/SHA256SUMS" | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "SHA256SUMS lists
$listed
instead of
$expected"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "a package does not match SHA256SUMS"
unsafe=$(grep -v -E '^[A-Za-z0-9._+-]+$' <<< "$listed" || true)
[ -z "$unsafe" ] || fail "names with characters some file systems refuse: $unsafe"
[ "$(find "$dist" -mindepth 1 | wc -l)" -eq 5 ] || fail "out/dist holds other files: $(ls "$dist")"
pass "package names for version $version, checksums"
