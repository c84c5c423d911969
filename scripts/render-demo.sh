#!/usr/bin/env bash
# Renders the synthesised demo (a pad loop and a kick, 8 bars at 124 BPM) through a built
# plug-in bundle in three settings and writes WAV files, PNG plots and, painted by the
# bundle itself, a picture of the plug-in's editor at the end of each render:
#   sync-deep-quarter   "Deep Quarter" factory preset, ducking on the host's quarter notes
#   kick-follow         Kick mode, follow gate driven by the kick on the key bus
#   live-rms            LIVE ducking from the kick's RMS level
#
# Usage: scripts/render-demo.sh <bundle-path> <output-dir> [nimbel-render]
# Without the third argument nimbel-render is taken from $NIMBEL_RENDER, else from the
# build folder that holds the bundle, else from PATH.
set -euo pipefail

source "$(dirname "$0")/render-script.sh"
read_render_script_arguments "$@"
mkdir -p "$out"
make_demo "$out"

render_setting() {
    local name=$1
    shift
    "$render" --bundle "$bundle" --input "$pad" --output "$out/$name.wav" --plot "$out/$name.png" \
        --editor-png "$out/$name-editor.png" --tempo 124 "$@"
}

render_setting sync-deep-quarter --preset "Deep Quarter"
render_setting kick-follow --key "$kick" --set mode=1 --set kickBehavior=0 --set threshold=-20 --set depth=18
render_setting live-rms --key "$kick" --set liveDucking=1 --set keyDetector=2 --set threshold=-10 \
    --set liveRelease=60

echo "$(cd "$out" && pwd)"
