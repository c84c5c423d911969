#!/bin/sh
# Installs @PRODUCT@ @VERSION@ for the current user:
#   the plug-in bundle into ~/.vst3/, where Linux VST 3 hosts look for one user's plug-ins;
#   the factory presets into ~/.vst3/presets/@VENDOR@/@PRODUCT@/.
#
#   ./install.sh               install (or update an installation made by this script)
#   ./install.sh --force       also replace a bundle or preset this script did not install
#   ./install.sh --uninstall   remove what this script installed; your own presets stay
#
# What was installed is listed in ~/.local/share/nimbel-native/installed-files, so an
# update or --uninstall touches exactly those files.
set -eu

product="@PRODUCT@"
version="@VERSION@"
vendor="@VENDOR@"
bundle="$product.vst3"
here=$(cd "$(dirname "$0")" && pwd)

fail() {
  echo "install.sh: $*" >&2
  exit 1
}
usage() {
  sed -n '2,12s/^# \{0,1\}//p' "$0"
}

mode=install
force=no
for argument in "$@"; do
  case "$argument" in
    --uninstall) mode=uninstall ;;
    --force) force=yes ;;
    -h | --help) usage; exit 0 ;;
    *) echo "install.sh: unknown option '$argument'" >&2; usage >&2; exit 2 ;;
  esac
done

[ -n "${HOME:-}" ] || fail "HOME is not set"
vst3_dir="$HOME/.vst3"
preset_dir="$vst3_dir/presets/$vendor/$product"
record_dir="${XDG_DATA_HOME:-$HOME/.local/share}/nimbel-native"
record="$record_dir/installed-files"

recorded() {  # recorded <path>: true when the last installation made that path
  [ -f "$record" ] && grep -Fxq -- "$1" "$record"
}

# Only paths inside the plug-in's own places are ever removed, whatever the record says.
remove_recorded() {
  [ -f "$record" ] || return 0
  while IFS= read -r path; do
    case "$path" in
      "$vst3_dir/$bundle") rm -rf -- "$path" ;;
      "$preset_dir"/*.vstpreset) rm -f -- "$path" ;;
      *) echo "install.sh: leaving '$path' alone (not one of the plug-in's files)" >&2 ;;
    esac
  done < "$record"
  rm -f -- "$record"
  rmdir -- "$record_dir" 2>/dev/null || true
}

remove_empty_preset_folders() {
  rmdir -- "$preset_dir" 2>/dev/null || return 0
  rmdir -- "$vst3_dir/presets/$vendor" 2>/dev/null || return 0
  rmdir -- "$vst3_dir/presets" 2>/dev/null || true
}

if [ "$mode" = uninstall ]; then
  if [ ! -f "$record" ]; then
    echo "install.sh: $product is not installed in $vst3_dir by this script; nothing to remove"
    exit 0
  fi
  remove_recorded
  remove_empty_preset_folders
  echo "Removed $product from $vst3_dir (presets of your own are kept)"
  exit 0
fi

[ -d "$here/$bundle" ] || fail "the bundle '$bundle' is missing beside install.sh"

# Refuse to replace files of someone else's installation (by hand, or another installer).
if [ "$force" = no ]; then
  if [ -e "$vst3_dir/$bundle" ] && ! recorded "$vst3_dir/$bundle"; then
    fail "$vst3_dir/$bundle was not installed by this script; remove it first or run with --force"
  fi
  for file in "$here/presets/$vendor/$product"/*.vstpreset; do
    [ -e "$file" ] || continue
    target="$preset_dir/$(basename "$file")"
    if [ -e "$target" ] && ! recorded "$target"; then
      fail "$target was not installed by this script; move it away or run with --force"
    fi
  done
fi

mkdir -p "$vst3_dir" "$preset_dir" "$record_dir" || fail "cannot create the folders in $vst3_dir"

# The new bundle is copied beside the old one first: a full disk or a read-only folder stops
# the installation before anything is replaced.
staging="$vst3_dir/.$bundle.installing.$$"
new_record="$record.new.$$"
trap 'rm -rf -- "$staging" "$new_record"' EXIT
cp -R "$here/$bundle" "$staging" || fail "cannot copy the bundle into $vst3_dir (read-only or full?)"
: > "$new_record" || fail "cannot write $new_record"
for file in "$here/presets/$vendor/$product"/*.vstpreset; do
  [ -e "$file" ] || continue
  printf '%s\n' "$preset_dir/$(basename "$file")" >> "$new_record"
done
printf '%s\n' "$vst3_dir/$bundle" >> "$new_record"

# Files of the earlier installation go (its presets may have had other names), then the new.
remove_recorded
rm -rf -- "${vst3_dir:?}/$bundle"
mv -- "$staging" "$vst3_dir/$bundle" || fail "cannot move the bundle into place in $vst3_dir"
mv -- "$new_record" "$record"
for file in "$here/presets/$vendor/$product"/*.vstpreset; do
  [ -e "$file" ] || continue
  cp -- "$file" "$preset_dir/" || fail "cannot copy the presets into $preset_dir"
done

echo "Installed $product $version into $vst3_dir"
echo "Factory presets in $preset_dir"
