#!/usr/bin/env bash
# Google Benchmark's sources for the Windows cross build. Debian 12 packages the library for
# Linux only; its source package, the very version the installed Linux package was built
# from, comes from the machine's own Debian mirrors through apt-get source, which checks it
# against the archive's signed index and unpacks it with Debian's patches.
#
# Usage: fetch-benchmark-source.sh <folder>   (nothing is done when the folder already
# holds the sources)
set -euo pipefail

target=$1
[ -f "$target/CMakeLists.txt" ] && exit 0

package=$(dpkg-query -W -f='${source:Package}' libbenchmark-dev)
version=$(dpkg-query -W -f='${source:Version}' libbenchmark-dev)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts"
chmod -R a+rwX "$work"  # apt downloads as its own unprivileged user

# The source indexes of the mirrors apt already uses, kept apart from the system's lists.
: > "$work/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$list" >> "$work/sources.list"
done
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] && sed 's/^Types:.*$/Types: deb-src/' "$list" > "$work/parts/$(basename "$list")"
done
apt_options=(-o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
             -o "Dir::State::Lists=$work/lists" -o "Debug::NoLocking=true")
apt-get "${apt_options[@]}" -qq update
(cd "$work" && apt-get "${apt_options[@]}" -qq source "$package=$version" > /dev/null)

unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[ -n "$unpacked" ] && [ -f "$unpacked/CMakeLists.txt" ] || { echo "no sources of $package $version" >&2; exit 1; }
mkdir -p "$(dirname "$target")"
rm -rf "$target"
mv "$unpacked" "$target"
echo "Google Benchmark $version sources in $target"
