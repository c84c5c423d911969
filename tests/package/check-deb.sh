#!/usr/bin/env bash
# The Debian package: its control fields (Depends from the module's real library needs), its
# file list, owners and times, lintian, and the plug-in loaded from the package unpacked into
# a scratch root, with its ten factory presets found in the shared preset folder.
#   check-deb.sh DIST-FOLDER LINUX-RELEASE-BUILD
dist=$1 release_build=$2
. "$(dirname "$0")/common.sh"
render="$release_build/tools/render/nimbel-render"
deb=$(package_file 'nimbel-native_*_amd64.deb')

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = nimbel-native ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
[[ $(field Version) =~ ^[0-9]+\.[0-9]+\.[0-9]+ ]] || fail "Version '$(field Version)' starts with no release number"
[[ $(field Installed-Size) =~ ^[0-9]+$ ]] || fail "Installed-Size is '$(field Installed-Size)'"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)' is no name <address>"
[ -n "$(field Description)" ] || fail "no Description"
pass "control fields"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
module="$root/usr/lib/vst3/$bundle/Contents/x86_64-linux/$product.so"
[ -f "$module" ] || fail "no module at /usr/lib/vst3/$bundle/Contents/x86_64-linux/"

# Every library the module links comes from a package named in Depends (with a version
# where dpkg-shlibdeps knows one).
depends=$(field Depends)
for library in $(objdump -p "$module" | awk '/NEEDED/ {print $2}'); do
  path=$(ldconfig -p | awk -v lib="$library" '$1 == lib && /x86-64/ && !found {print $NF; found = 1}')
  [ -n "$path" ] || fail "the module needs $library, which this system lacks"
  # Merged /usr: the package may list the file under /lib or /usr/lib.
  owner=
  for candidate in "$path" "$(readlink -f "$path")" "/usr${path#/usr}" "${path#/usr}"; do
    owner=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    [ -n "$owner" ] && break
  done
  [ -n "$owner" ] || fail "no installed package holds $library"
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "the module needs $library ($owner), which Depends does not name: $depends"
done
pass "Depends names the packages of every library the module links"

# The file list: the bundle, the ten presets, the documents; nothing else, root-owned, one time.
listing=$(dpkg-deb -c "$deb")
owners=$(awk '{print $2}' <<< "$listing" | sort -u)
[ "$owners" = root/root ] || fail "files not owned by root:root: $owners"
[ "$(awk '{print $4, $5}' <<< "$listing" | sort -u | wc -l)" -eq 1 ] || fail "the files carry more than one time"
paths=$(sed -E 's/^([^ ]+ +){5}//' <<< "$listing" | sed 's|^\./||; s|/$||')
outside=$(grep -v -E '^(|usr|usr/lib|usr/share|usr/lib/vst3|usr/share/doc|usr/share/vst3|usr/share/lintian(/overrides(/nimbel-native)?)?)$' <<< "$paths" |
  grep -v -F -e "usr/lib/vst3/$bundle" -e "usr/share/vst3/presets" -e "usr/share/doc/nimbel-native" || true)
[ -z "$outside" ] || fail "files outside the plug-in's places: $outside"
shared="usr/share/vst3/presets/$vendor/$product"
[ "$(grep -c "^$shared/[^/]*\.vstpreset$" <<< "$paths")" -eq 10 ] || fail "not ten factory presets in /$shared"
for doc in copyright changelog.gz guide/README.md guide/user-guide.md; do
  grep -qx "usr/share/doc/nimbel-native/$doc" <<< "$paths" || fail "no /usr/share/doc/nimbel-native/$doc"
done
grep -qx "usr/lib/vst3/$bundle/Contents/Resources/moduleinfo.json" <<< "$paths" || fail "the bundle has no moduleinfo.json"
pass "file list, owners and times"

lintian --allow-root --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
pass "lintian"

# Loaded from the unpacked root: the shared presets of that installation, read through the bundle.
mkdir -p "$scratch/home"
HOME="$scratch/home" "$render" --bundle "$root/usr/lib/vst3/$bundle" --info > "$scratch/info.txt" ||
  fail "nimbel-render cannot load the packaged bundle"
listed=$(HOME="$scratch/home" "$render" --bundle "$root/usr/lib/vst3/$bundle" --list-presets) ||
  fail "nimbel-render cannot list the packaged presets"
[ "$(grep -c -F "$root/$shared/" <<< "$listed")" -eq 10 ] || fail "not ten presets listed from /$shared: $listed"
[ "$(wc -l <<< "$listed")" -eq 10 ] || fail "presets listed from other folders: $listed"
pass "the unpacked bundle loads and lists its ten factory presets from the shared folder"
