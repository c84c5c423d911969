#!/usr/bin/env bash
# The Windows installer, run silently under Wine (WINEPREFIX; run on an X server): a VST 3
# folder it cannot write to, or a disk that fills up, fails it with nothing left behind;
# then it installs the bundle into the common VST 3 folder and the presets into the shared
# preset folder, registers its uninstaller, and the installed plug-in loads and processes a
# factory preset through a Windows host program; an install over it replaces every file;
# the uninstaller removes exactly what was installed and keeps the user's presets in
# Documents\VST3 Presets.
#   check-windows-installer.sh DIST-FOLDER LINUX-RELEASE-BUILD WINDOWS-CHECK-PROGRAM.exe
dist=$1 release_build=$2 check_program=$3
. "$(dirname "$0")/common.sh"
: "${WINEPREFIX:?check-windows-installer.sh needs WINEPREFIX}"
export WINEDEBUG=-all
setup=$(package_file 'NIMBEL-Native-*-windows-x64-setup.exe')
zip=$(package_file 'NIMBEL-Native-*-windows-x64.zip')
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\'"$vendor $product"

wineboot --init > /dev/null 2>&1 || true
unix_path() { winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r'; }
plugins=$(unix_path 'C:\Program Files\Common Files\VST3')
shared=$(unix_path "C:\\ProgramData\\VST3 Presets\\$vendor\\$product")
documents=$(unix_path "$(windows_variable USERPROFILE)\\Documents")
user_presets="$documents/VST3 Presets/$vendor/$product"
installed="$plugins/$bundle"
# Silent NSIS uninstallers start a copy of themselves and return at once: wait for Wine's
# processes to end before looking at the result.
run() { local status=0; wine "$@" > /dev/null 2>&1 || status=$?; wineserver -w; return "$status"; }
registered() { wine reg query "$key" /reg:64 2>/dev/null | tr -d '\r'; }

# What the installer must put in place: the zip holds the same bundle and presets.
unzip -q "$zip" -d "$scratch/zip"
zip_top="$scratch/zip/$(basename "$zip" .zip)"
[ -d "$zip_top/VST3/$bundle" ] || fail "the zip holds no VST3/$bundle"
[ "$(find "$zip_top/VST3 Presets/$vendor/$product" -name '*.vstpreset' | wc -l)" -eq 10 ] || fail "the zip holds not ten presets"
pass "the zip"

# Start from a machine without the plug-in; the user has a preset of their own.
if registered > /dev/null; then run "$(unix_path 'C:\Program Files')/$vendor/$product/Uninstall.exe" /S || true; fi
rm -rf -- "$installed" "$plugins/.$bundle.installing" "$shared"
mkdir -p "$user_presets"
cp "$zip_top/VST3 Presets/$vendor/$product/Deep Quarter.vstpreset" "$user_presets/My Own.vstpreset"

# A VST 3 "folder" the installer cannot write into (here: a file of that name).
rm -rf -- "$plugins"
touch "$plugins"
status=0
run "$setup" /S || status=$?
rm -f -- "$plugins"
[ "$status" -ne 0 ] || fail "the installer succeeded without a VST 3 folder to write to"
[ ! -e "$shared" ] || fail "a failed installation left factory presets"
! registered > /dev/null || fail "a failed installation registered itself"
pass "a VST 3 folder it cannot write to fails the installer (exit $status), nothing left behind"

# A VST 3 folder on a disk that fills up half-way: a 300 KB file system mounted there
# (mounting needs root; elsewhere this case is left out, and said so).
mkdir -p "$plugins"
if mount -t tmpfs -o size=300k nimbel-full-disk "$plugins" 2> /dev/null; then
  status=0
  run "$setup" /S || status=$?
  leftovers=$(ls -A "$plugins")
  umount "$plugins"
  [ "$status" -ne 0 ] || fail "the installer succeeded on a full disk"
  [ -z "$leftovers" ] || fail "a failed installation on a full disk left: $leftovers"
  [ ! -e "$shared" ] || fail "a failed installation on a full disk left factory presets"
  ! registered > /dev/null || fail "a failed installation on a full disk registered itself"
  pass "a disk that fills up fails the installer (exit $status), nothing left behind"
else
  echo "left out: the full-disk case (mounting a small file system needs root)"
fi

run "$setup" /S || fail "the silent installation failed"
diff -r "$zip_top/VST3/$bundle" "$installed" > /dev/null || fail "the installed bundle differs from the zip's"
diff -r "$zip_top/VST3 Presets/$vendor/$product" "$shared" > /dev/null || fail "the installed presets differ from the zip's"
[ ! -e "$plugins/.$bundle.installing" ] || fail "the installer left its staging folder"
entry=$(registered) || fail "no uninstall entry $key"
version=$(basename "$setup" -windows-x64-setup.exe)
version=${version#NIMBEL-Native-}
for value in "DisplayName +REG_SZ +$product" "Publisher +REG_SZ +$vendor" "DisplayVersion +REG_SZ +$version" \
             "UninstallString +REG_SZ +\"C:.*\\\\Uninstall.exe\"" "QuietUninstallString +REG_SZ +\"C:.*\\\\Uninstall.exe\" /S" \
             "EstimatedSize +REG_DWORD +0x[0-9a-f]{3,}"; do
  grep -qE "^ +$value\$" <<< "$entry" || fail "the uninstall entry lacks '$value': $entry"
done
pass "silent installation: bundle, presets and uninstall entry"

# Explorer shows a bundle's own icon only from a system folder with a hidden, system desktop.ini.
if [ -f "$zip_top/VST3/$bundle/desktop.ini" ]; then
  attributes() { wine cmd /c attrib "$1" 2> /dev/null | tr -d '\r' | head -n 1 | cut -c 1-11; }
  folder='C:\Program Files\Common Files\VST3\'"$bundle"
  [[ $(attributes "$folder") == *S* ]] || fail "the installed bundle is no system folder: $(attributes "$folder")"
  ini=$(attributes "$folder\desktop.ini")
  [[ $ini == *S* && $ini == *H* ]] || fail "the bundle's desktop.ini is not hidden and system: $ini"
  pass "the bundle's folder icon: a system folder, desktop.ini hidden and system"
fi

# A Windows host finds the bundle in the common folder and the presets in the shared one.
for preset in "Deep Quarter:24" "Tight Eighth:12"; do
  wine "$check_program" "${preset%:*}" "${preset#*:}" || fail "the installed plug-in failed with ${preset%:*}"
done
pass "the installed plug-in loads its factory presets and processes"

touch "$installed/Contents/Resources/left-from-an-earlier-version"
run "$setup" /S || fail "the installation over an installed copy failed"
diff -r "$zip_top/VST3/$bundle" "$installed" > /dev/null || fail "an installation over an earlier one left its files"
[ "$(registered | grep -c DisplayName)" -eq 1 ] || fail "the entry is not there once"
pass "installation over the same version"

uninstaller=$(registered | sed -n 's/^ *QuietUninstallString *REG_SZ *"\(.*\)" \/S$/\1/p')
[ -n "$uninstaller" ] || fail "no QuietUninstallString"
run "$uninstaller" /S || fail "the silent uninstallation failed"
[ ! -e "$installed" ] || fail "the uninstaller left the bundle"
[ ! -e "$shared" ] || fail "the uninstaller left the factory presets: $(ls "$shared")"
[ ! -e "$(unix_path "$uninstaller")" ] || fail "the uninstaller left itself"
! registered > /dev/null || fail "the uninstaller left its entry"
[ -f "$user_presets/My Own.vstpreset" ] || fail "the uninstaller removed the user's own preset"
rm -rf -- "$documents/VST3 Presets"
pass "silent uninstallation removes what was installed, keeps the user's presets"
