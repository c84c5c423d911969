#!/usr/bin/env bash
# Release packages a musician installs, from one command. Builds the Linux bundle and the
# Windows bundle (cross-built with mingw-w64) in Release, then writes into out/dist/:
#   NIMBEL-Native-<version>-windows-x64-setup.exe   Windows installer (NSIS, 64-bit)
#   NIMBEL-Native-<version>-windows-x64.zip         Windows bundle, factory presets, guide
#   nimbel-native_<version>_amd64.deb               Debian package
#   NIMBEL-Native-<version>-linux-x86_64.tar.gz     Linux bundle, presets, guide, install.sh
#   SHA256SUMS
# <version> is the build's own version text; a tree with uncommitted changes gets "-dirty".
# Every file is stamped with the commit's time (SOURCE_DATE_EPOCH) and every archive lists
# its entries in a fixed order, so the same commit gives the same packages.
#
# Environment:
#   NIMBEL_OUT                 build folder root (default: out/)
#   NIMBEL_RELEASE_BUILD_DIR   the Linux release build to use (default: $NIMBEL_OUT/release)
#   NIMBEL_WINDOWS_BUILD_DIR   the Windows build to use (default: $NIMBEL_OUT/windows)
#   NIMBEL_DIST_DIR            where the packages go (default: $NIMBEL_OUT/dist)
#   NIMBEL_JOBS                parallel build jobs (default: all cores)
# Existing build folders are reused: only what changed is rebuilt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${NIMBEL_OUT:-$root/out}
release_build=${NIMBEL_RELEASE_BUILD_DIR:-$out/release}
windows_build=${NIMBEL_WINDOWS_BUILD_DIR:-$out/windows}
dist=${NIMBEL_DIST_DIR:-$out/dist}
# Debug information of the stripped modules is kept beside the packages, never in them.
# The build leaves it in these folders (when it makes any); they are copied to $dist_debug.
dist_debug=${dist}-debug
debug_file_dirs=("$release_build/debug-symbols" "$windows_build/debug-symbols")
jobs=${NIMBEL_JOBS:-$(nproc)}
packaging="$root/packaging"

"$root/scripts/bootstrap.sh"

# --- Version, commit time, clean or dirty ----------------------------------------------

cd "$root"
if git -C "$root" rev-parse --git-dir > /dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
  # Files the build itself writes (out/) are ignored by git and do not count.
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=normal)" ]; then dirty=-dirty; else dirty=; fi
else
  echo "package.sh: $root is not a git checkout: the packages get no commit time and count as dirty" >&2
  SOURCE_DATE_EPOCH=0
  dirty=-dirty
fi
export SOURCE_DATE_EPOCH
# The build records no folder it ran in, no time and no locale.
export TZ=UTC LC_ALL=C.UTF-8
umask 022

# --- Builds ------------------------------------------------------------------------------

configure() {  # configure <build dir> <cmake args...>
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"
  cmake -S "$root" -B "$dir" -G Ninja -DNIMBEL_SKIP_INCOMPLETE_TESTS=OFF "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

echo "=== Linux release build ($release_build)"
configure "$release_build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$release_build" -j "$jobs"

echo "=== Windows x86-64 release build ($windows_build)"
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$out/wineprefix}
"$root/scripts/fetch-benchmark-source.sh" "$out/deps/benchmark"
configure "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DNIMBEL_HOST_BUILD_DIR="$release_build" -DNIMBEL_BENCHMARK_SOURCE_DIR="$out/deps/benchmark"
cmake --build "$windows_build" -j "$jobs"

release_value() { sed -n "s/^$1=//p" "$release_build/nimbel-release.txt"; }
product=$(release_value product)
vendor=$(release_value vendor)
version=$(release_value version)$dirty
[ -n "$product" ] && [ -n "$vendor" ] && [ -n "${version%"$dirty"}" ] || { echo "package.sh: no product name, vendor or version in the build" >&2; exit 1; }
# Every file system accepts these characters in a file name.
case "$version" in *[!A-Za-z0-9.+_-]*) echo "package.sh: version '$version' is no safe file name" >&2; exit 1 ;; esac
bundle="$product.vst3"
presets_rel="$vendor/$product"
linux_bundle="$release_build/$bundle"
windows_bundle="$windows_build/$bundle"
factory_presets="$release_build/presets/$presets_rel"

for path in "$linux_bundle" "$windows_bundle" "$factory_presets"; do
  [ -d "$path" ] || { echo "package.sh: the build made no $path" >&2; exit 1; }
done
preset_count=$(find "$factory_presets" -maxdepth 1 -name '*.vstpreset' | wc -l)
[ "$preset_count" -gt 0 ] || { echo "package.sh: no factory presets in $factory_presets" >&2; exit 1; }

# --- Staging -----------------------------------------------------------------------------

stage="$out/package-stage"
rm -rf "$stage" "$dist" "$dist_debug"
mkdir -p "$stage" "$dist"

# Fixed permissions and times: what a package holds depends only on the commit.
normalize() {  # normalize <folder>
  chmod -R u+rwX,go+rX,go-w "$1"
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# The guide, as the musician reads it: the pages and their pictures.
copy_guide() {  # copy_guide <folder>
  mkdir -p "$1"
  cp "$root"/docs/*.md "$1/"
  [ -d "$root/docs/pictures" ] && cp -R "$root/docs/pictures" "$1/"
  return 0
}

# Release modules ship stripped. A release build strips them itself and keeps their debug
# information in debug-symbols/; a module that still carries some (a build of another type)
# is stripped here, its debug information kept in $dist_debug/<platform>/ and named by the
# module (.gnu_debuglink) for debuggers. A module already stripped ships as the build made it.
strip_module() {  # strip_module <module> <binutils prefix> <platform> [strip options...]
  local module=$1 tools=$2 platform=$3
  shift 3
  "${tools}objdump" -h "$module" | grep -q ' \.debug_' || return 0
  local debug_file
  debug_file="$dist_debug/$platform/$(basename "$module").debug"
  mkdir -p "$(dirname "$debug_file")"
  "${tools}objcopy" --only-keep-debug "$module" "$debug_file"
  "${tools}strip" --strip-unneeded "$@" "$module"
  (cd "$(dirname "$debug_file")" && "${tools}objcopy" --add-gnu-debuglink="$(basename "$debug_file")" "$module")
}

# The bundles as they ship: complete copies of what the build made, modules stripped.
shipped="$stage/bundles"
mkdir -p "$shipped/linux" "$shipped/windows"
cp -R "$linux_bundle" "$shipped/linux/"
cp -R "$windows_bundle" "$shipped/windows/"
linux_bundle="$shipped/linux/$bundle"
windows_bundle="$shipped/windows/$bundle"
while IFS= read -r -d '' module; do strip_module "$module" "" linux --remove-section=.comment; done < \
  <(find "$linux_bundle/Contents" -path '*-linux/*.so' -type f -print0)
while IFS= read -r -d '' module; do strip_module "$module" x86_64-w64-mingw32- windows; done < \
  <(find "$windows_bundle/Contents" -path '*-win/*.vst3' -type f -print0)

# --- Windows: the zip for hand copies, then the installer -------------------------------

zip_top="NIMBEL-Native-$version-windows-x64"
windows_stage="$stage/$zip_top"
mkdir -p "$windows_stage/VST3" "$windows_stage/VST3 Presets/$vendor"
cp -R "$windows_bundle" "$windows_stage/VST3/"
cp -R "$factory_presets" "$windows_stage/VST3 Presets/$vendor/"
copy_guide "$windows_stage/Guide"
sed "s/@VERSION@/$version/g; s/@PRODUCT@/$product/g; s/@VENDOR@/$vendor/g" \
  "$packaging/windows/README-zip.txt" | sed 's/$/\r/' > "$windows_stage/README.txt"
normalize "$windows_stage"

zip_name="$zip_top.zip"
(cd "$stage" && find "$zip_top" -mindepth 1 -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -@ "$dist/$zip_name")

# The installer's licence page: the plug-in, then the licence of every font the bundle carries.
licence="$stage/installer-licence.txt"
{
  printf '%s %s\nby %s\n\n' "$product" "$version" "$vendor"
  printf 'This installs the VST 3 plug-in into the common VST 3 folder and its factory presets\n'
  printf 'into the shared VST 3 preset folder. Your own presets in Documents\\VST3 Presets are never\n'
  printf 'touched, by this installer or by its uninstaller.\n'
  found_font_licence=
  while IFS= read -r -d '' text; do
    found_font_licence=yes
    printf '\n\n===== Licence of the bundled fonts: %s =====\n\n' "$(basename "$text")"
    cat "$text"
  done < <(find "$windows_bundle" -iname '*COPYRIGHT*' -print0 -o -iname '*LICEN[CS]E*' -print0 | LC_ALL=C sort -z)
  if [ -z "$found_font_licence" ]; then
    printf '\nThe plug-in carries no fonts of its own: its editor draws with the fonts Windows has.\n'
  fi
} | sed 's/$/\r/' > "$licence"
touch -d "@$SOURCE_DATE_EPOCH" "$licence"  # the installer keeps the time of every file it holds

# The ten factory presets are named in the installer, so its uninstaller removes exactly them.
preset_list="$stage/installer-presets.nsh"
find "$factory_presets" -maxdepth 1 -name '*.vstpreset' -printf '%f\n' | LC_ALL=C sort |
  while IFS= read -r name; do printf '!insertmacro FactoryPreset "%s"\n' "$name"; done > "$preset_list"

setup_name="NIMBEL-Native-$version-windows-x64-setup.exe"
# Windows file versions are four numbers: 0.4.2-native-preview.1 is 0.4.2.0.
file_version="$(printf '%s' "$version" | sed -E 's/^([0-9]+(\.[0-9]+)*).*/\1/').0.0.0"
file_version=$(printf '%s' "$file_version" | cut -d. -f1-4)
installed_kb=$(du -sk --apparent-size -c "$windows_stage/VST3/$bundle" "$windows_stage/VST3 Presets" "$licence" |
  tail -n 1 | cut -f1)
makensis -V2 -INPUTCHARSET UTF8 \
  -DPRODUCT="$product" -DVERSION="$version" -DFILE_VERSION="$file_version" -DVENDOR="$vendor" \
  -DINSTALLED_SIZE_KB="$installed_kb" \
  -DBUNDLE_DIR="$windows_stage/VST3/$bundle" -DPRESET_DIR="$windows_stage/VST3 Presets/$presets_rel" \
  -DPRESET_LIST="$preset_list" -DLICENCE_FILE="$licence" -DOUTPUT="$dist/$setup_name" \
  "$packaging/windows/installer.nsi"

# --- Linux: the archive with install.sh, then the Debian package -------------------------

tar_top="NIMBEL-Native-$version-linux-x86_64"
linux_stage="$stage/$tar_top"
mkdir -p "$linux_stage/presets/$vendor"
cp -R "$linux_bundle" "$linux_stage/"
cp -R "$factory_presets" "$linux_stage/presets/$vendor/"
copy_guide "$linux_stage/guide"
sed "s/@VERSION@/$version/g; s/@PRODUCT@/$product/g; s/@VENDOR@/$vendor/g" \
  "$packaging/linux/install.sh" > "$linux_stage/install.sh"
sed "s/@VERSION@/$version/g; s/@PRODUCT@/$product/g; s/@VENDOR@/$vendor/g" \
  "$packaging/linux/README.txt" > "$linux_stage/README.txt"
chmod 755 "$linux_stage/install.sh"
normalize "$linux_stage"
tar_name="$tar_top.tar.gz"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime \
  -C "$stage" -cf - "$tar_top" | gzip -9 -n > "$dist/$tar_name"

deb_name="nimbel-native_${version}_amd64.deb"
"$packaging/debian/make-deb.sh" "$linux_bundle" "$factory_presets" "$product" "$version" "$vendor" \
  "$stage/deb" "$dist/$deb_name"

# --- Checksums, debug files ----------------------------------------------------------------

(cd "$dist" && sha256sum "$setup_name" "$zip_name" "$deb_name" "$tar_name" > SHA256SUMS)

for debug_dir in "${debug_file_dirs[@]}"; do
  if [ -d "$debug_dir" ]; then
    mkdir -p "$dist_debug"
    cp -R "$debug_dir/." "$dist_debug/"
  fi
done

rm -rf "$stage"
echo "=== Packages in $dist"
(cd "$dist" && ls -l --time-style=+ "$setup_name" "$zip_name" "$deb_name" "$tar_name" SHA256SUMS)
