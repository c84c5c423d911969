#!/usr/bin/env bash
# Builds the Debian package from a built Linux bundle and the factory presets:
#   make-deb.sh BUNDLE PRESET-FOLDER PRODUCT VERSION VENDOR WORK-FOLDER OUTPUT.deb
# The bundle goes to /usr/lib/vst3/, the presets to the shared preset folder
# /usr/share/vst3/presets/VENDOR/PRODUCT/, the guide, copyright and changelog to
# /usr/share/doc/nimbel-native/. Depends comes from the module's own library needs
# (dpkg-shlibdeps). Owners root:root, times SOURCE_DATE_EPOCH and a one-thread compressor
# (xz's output depends on its thread count), so the same inputs give the same package on
# any machine.
set -euo pipefail

[ $# -eq 7 ] || { echo "usage: make-deb.sh BUNDLE PRESETS PRODUCT VERSION VENDOR WORK OUTPUT.deb" >&2; exit 2; }
bundle=$1 presets=$2 product=$3 version=$4 vendor=$5 work=$6 output=$7
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
: "${SOURCE_DATE_EPOCH:?make-deb.sh needs SOURCE_DATE_EPOCH}"
package=nimbel-native
maintainer=${NIMBEL_DEB_MAINTAINER:-"ORVIDEN <packages@orviden.invalid>"}

# 0.4.2-native-preview.1 is a preview of 0.4.2: "~" sorts it before the release itself, and
# a package without a revision is the project's own (native) package.
deb_version=$(printf '%s' "$version" | sed -E 's/^([0-9][0-9.]*)-/\1~/; s/-dirty$/+dirty/; s/-/./g')

tree="$work/tree"
rm -rf "$work"
mkdir -p "$tree/DEBIAN" "$tree/usr/lib/vst3" "$tree/usr/share/vst3/presets/$vendor" "$tree/usr/share/doc/$package"
cp -R "$bundle" "$tree/usr/lib/vst3/"
cp -R "$presets" "$tree/usr/share/vst3/presets/$vendor/"
doc="$tree/usr/share/doc/$package"
mkdir -p "$doc/guide"
cp "$root"/docs/*.md "$doc/guide/"
[ -d "$root/docs/pictures" ] && cp -R "$root/docs/pictures" "$doc/guide/"

# copyright: the plug-in's notice, then the licence of every font the bundle carries (the
# Apache License's full text is the system's own copy).
{
  sed "s/@PRODUCT@/$product/g; s/@VENDOR@/$vendor/g" "$here/copyright"
  while IFS= read -r -d '' text; do
    printf '\n\n--- %s (in the bundle: %s)\n\n' "$(basename "$text")" "${text#"$bundle/"}"
    cat "$text"
  done < <(find "$bundle" \( -iname '*COPYRIGHT*' -o -iname '*LICEN[CS]E*' \) ! -iname '*Apache-2.0*' -print0 |
           LC_ALL=C sort -z)
} > "$doc/copyright"

changelog_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
sed "s/@PACKAGE@/$package/g; s/@DEB_VERSION@/$deb_version/g; s/@VERSION@/$version/g; s/@PRODUCT@/$product/g;
     s/@MAINTAINER@/$maintainer/g; s/@DATE@/$changelog_date/g" "$here/changelog" | gzip -9 -n > "$doc/changelog.gz"

install -m 644 "$here/lintian-overrides" -D "$tree/usr/share/lintian/overrides/$package"

# Depends from what the module really links (dpkg-shlibdeps reads a debian/control).
modules=()
while IFS= read -r -d '' module; do modules+=("$module"); done < <(find "$tree/usr/lib/vst3" -name '*.so' -print0)
[ ${#modules[@]} -gt 0 ] || { echo "make-deb.sh: no module (.so) in $bundle" >&2; exit 1; }
shlibs_dir="$work/shlibs"
mkdir -p "$shlibs_dir/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$package" "$package" > "$shlibs_dir/debian/control"
depends=$(cd "$shlibs_dir" && dpkg-shlibdeps -O "${modules[@]/#/-e}" 2>"$work/shlibdeps.log" |
  sed -n 's/^shlibs:Depends=//p') || { cat "$work/shlibdeps.log" >&2; exit 1; }
[ -n "$depends" ] || { echo "make-deb.sh: dpkg-shlibdeps found no library needs" >&2; cat "$work/shlibdeps.log" >&2; exit 1; }

chmod -R u+rwX,go+rX,go-w "$tree"
find "$tree" -type f -exec chmod 644 {} +
installed_size=$(du -sk --apparent-size "$tree/usr" | cut -f1)
sed "s/@PACKAGE@/$package/g; s/@DEB_VERSION@/$deb_version/g; s/@MAINTAINER@/$maintainer/g;
     s/@DEPENDS@/$depends/g; s/@INSTALLED_SIZE@/$installed_size/g; s/@PRODUCT@/$product/g" \
  "$here/control" > "$tree/DEBIAN/control"
(cd "$tree" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$tree/DEBIAN/md5sums"
chmod 644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$tree" "$output" > /dev/null
