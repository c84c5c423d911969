#!/usr/bin/env bash
# The main job: installs what is needed, builds the plug-in bundle and the command-line
# host, installs the bundle into the user's VST 3 folder (~/.vst3) and its factory presets
# into the user's VST 3 preset folder (~/.vst3/presets/<vendor>/<plug-in>/), shows what its
# factory offers, and renders the demo through the installed bundle into an output folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${NIMBEL_OUT:-$root/out}
build="$out/main"
jobs=${NIMBEL_JOBS:-$(nproc)}
bundle_name="ZAVOaudio NIMBEL Native Preview.vst3"
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
install_dir="$home/.vst3"
presets_dir="$install_dir/presets"
demo_dir=${NIMBEL_DEMO_DIR:-$out/demo}

"$root/scripts/bootstrap.sh"

mkdir -p "$out"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNIMBEL_BUILD_TESTS=OFF \
  -DNIMBEL_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"

mkdir -p "$install_dir"
rm -rf "${install_dir:?}/$bundle_name"
cp -R "$build/$bundle_name" "$install_dir/"
installed="$install_dir/$bundle_name"
echo "Installed $installed"

# The build wrote the factory presets through the bundle into presets/<vendor>/<plug-in>/.
# Copying over the folder replaces the factory files and keeps the user's own presets.
if [ -d "$build/presets" ]; then
  mkdir -p "$presets_dir"
  cp -R "$build/presets/." "$presets_dir/"
  for folder in "$build"/presets/*/*/; do
    count=$(find "$folder" -maxdepth 1 -name '*.vstpreset' | wc -l)
    echo "Installed $count factory presets in $presets_dir/${folder#"$build/presets/"}"
  done
fi

render="$build/tools/render/nimbel-render"
if [ -x "$render" ]; then
  "$render" --info --bundle "$installed"
  "$root/scripts/render-demo.sh" "$installed" "$demo_dir" "$render"
else
  echo "(nimbel-render is not built; only the bundle was installed)"
fi
