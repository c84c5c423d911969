#!/usr/bin/env bash
# The Linux archive: entries owned by root with one time under one top folder, and its
# install.sh for one user: into a HOME without ~/.vst3, over its own installation, refusing
# a bundle it did not install unless --force, --uninstall keeping the user's presets, and a
# disk that fills up.
#   check-tarball.sh DIST-FOLDER LINUX-RELEASE-BUILD
dist=$1 release_build=$2
. "$(dirname "$0")/common.sh"
render="$release_build/tools/render/nimbel-render"
archive=$(package_file 'NIMBEL-Native-*-linux-x86_64.tar.gz')
top=$(basename "$archive" .tar.gz)

listing=$(tar -tvzf "$archive")
owners=$(awk '{print $2}' <<< "$listing" | sort -u)
[ "$owners" = 0/0 ] || fail "entries not owned by 0/0: $owners"
[ "$(awk '{print $4, $5}' <<< "$listing" | sort -u | wc -l)" -eq 1 ] || fail "the entries carry more than one time"
names=$(tar -tzf "$archive")
others=$(grep -v "^$top/" <<< "$names" || true)
[ -z "$others" ] || fail "entries outside $top/: $others"
for entry in install.sh README.txt guide/README.md "$bundle/Contents/x86_64-linux/$product.so"; do
  grep -qx "$top/$entry" <<< "$names" || fail "no $entry in the archive"
done
pass "archive entries"

tar -xzf "$archive" -C "$scratch"
unpacked="$scratch/$top"
home="$scratch/home"
mkdir -p "$home"
user_presets="$home/.vst3/presets/$vendor/$product"
install() { HOME="$home" XDG_DATA_HOME= "$unpacked/install.sh" "$@"; }

install > "$scratch/log" || fail "install.sh failed: $(cat "$scratch/log")"
diff -r "$unpacked/$bundle" "$home/.vst3/$bundle" > /dev/null || fail "the installed bundle differs from the archive's"
[ "$(find "$user_presets" -name '*.vstpreset' | wc -l)" -eq 10 ] || fail "not ten presets in $user_presets"
listed=$(HOME="$home" "$render" --bundle "$home/.vst3/$bundle" --list-presets) || fail "the installed bundle does not load"
[ "$(grep -c -F "$user_presets/" <<< "$listed")" -eq 10 ] || fail "the installed presets are not listed: $listed"
pass "install.sh into a HOME without ~/.vst3"

cp "$user_presets/Deep Quarter.vstpreset" "$user_presets/My Own.vstpreset"
touch "$home/.vst3/$bundle/Contents/Resources/left-from-an-earlier-version"
install > "$scratch/log" || fail "install.sh over its own installation failed: $(cat "$scratch/log")"
diff -r "$unpacked/$bundle" "$home/.vst3/$bundle" > /dev/null || fail "an update left the earlier bundle's files"
[ -f "$user_presets/My Own.vstpreset" ] || fail "an update removed the user's preset"
pass "install.sh over its own installation"

install --uninstall > "$scratch/log" || fail "install.sh --uninstall failed: $(cat "$scratch/log")"
[ ! -e "$home/.vst3/$bundle" ] || fail "--uninstall left the bundle"
[ "$(find "$user_presets" -type f)" = "$user_presets/My Own.vstpreset" ] ||
  fail "--uninstall did not remove exactly the factory presets: $(find "$user_presets" -type f)"
pass "install.sh --uninstall keeps the user's presets"

# A bundle someone else put there (copied by hand, another installer) is not replaced...
mkdir -p "$home/.vst3/$bundle/Contents"
touch "$home/.vst3/$bundle/Contents/copied-by-hand"
status=0
install > "$scratch/log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "install.sh over a foreign bundle exited $status, not 1"
grep -q -- "--force" "$scratch/log" || fail "install.sh refused without saying how to go on: $(cat "$scratch/log")"
[ -f "$home/.vst3/$bundle/Contents/copied-by-hand" ] || fail "install.sh touched the foreign bundle"
[ ! -e "$user_presets/Deep Quarter.vstpreset" ] || fail "a refused install.sh still installed presets"
# ... unless --force says so.
install --force > "$scratch/log" || fail "install.sh --force failed: $(cat "$scratch/log")"
diff -r "$unpacked/$bundle" "$home/.vst3/$bundle" > /dev/null || fail "--force did not replace the foreign bundle"
install --uninstall > /dev/null
[ -f "$user_presets/My Own.vstpreset" ] && [ ! -e "$home/.vst3/$bundle" ] || fail "the last --uninstall went wrong"
status=0
install --no-such-option > /dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown option exited $status, not 2"
pass "install.sh refuses a foreign bundle unless --force"

# A ~/.vst3 on a disk that fills up half-way (mounting needs root; elsewhere left out).
full_home="$scratch/full-home"
mkdir -p "$full_home/.vst3"
if mount -t tmpfs -o size=300k nimbel-full-disk "$full_home/.vst3" 2> /dev/null; then
  status=0
  HOME="$full_home" XDG_DATA_HOME= "$unpacked/install.sh" > "$scratch/log" 2>&1 || status=$?
  leftovers=$(cd "$full_home/.vst3" && find . -mindepth 1 ! -path ./presets ! -path "./presets/$vendor" ! -path "./presets/$vendor/$product")
  umount "$full_home/.vst3"
  [ "$status" -eq 1 ] || fail "install.sh on a full disk exited $status, not 1"
  grep -q "cannot copy the bundle" "$scratch/log" || fail "install.sh on a full disk said: $(cat "$scratch/log")"
  [ -z "$leftovers" ] || fail "install.sh on a full disk left: $leftovers"
  [ ! -e "$full_home/.local/share/nimbel-native/installed-files" ] || fail "install.sh on a full disk recorded an installation"
  pass "install.sh on a full disk fails with a message and leaves no bundle"
else
  echo "left out: the full-disk case (mounting a small file system needs root)"
fi
