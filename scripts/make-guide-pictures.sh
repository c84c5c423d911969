#!/usr/bin/env bash
# Makes every picture of the user guide (docs/) from a built plug-in bundle: the editor in
# each mode, painted by the bundle itself after a render of the synthesised demo (so the
# scope and the meters show real audio), and a plot of nimbel-render.
#
# Usage: scripts/make-guide-pictures.sh <bundle-path> <output-dir> [nimbel-render]
# The guide's own pictures live in docs/pictures; the test suite writes into a folder of
# its own. Without the third argument nimbel-render is taken from $NIMBEL_RENDER, else from
# the build folder that holds the bundle, else from PATH.
set -euo pipefail

source "$(dirname "$0")/render-script.sh"
read_render_script_arguments "$@"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make_demo "$work"

# picture <name> <nimbel-render settings...>: the editor after rendering the demo pad (and
# the kick on the key input where the settings name it) at the demo's tempo.
picture() {
    local name=$1
    shift
    "$render" --quiet --bundle "$bundle" --input "$pad" --output "$work/$name.wav" --tempo 124 \
        --editor-png "$out/$name.png" "$@"
}

# The pictures with the kick on the key end 150 ms into the demo's last kick (beat 32 at
# 124 BPM starts at 15 s), so the Kick Key meter shows the kick, as it does while a routed
# session plays; the whole demo would end in the silence after that kick.
during_a_kick=(--key "$kick" --length 15.15)

picture editor-sync-built-in --set shape=1 --set depth=18
picture editor-sync-custom-node --preset "Early Return"
picture editor-sync-multi-point --set patternEnabled=1 --set depth=18
picture editor-kick-follow "${during_a_kick[@]}" --set mode=1 --set kickBehavior=0 --set threshold=-20 --set depth=18
picture editor-kick-curve "${during_a_kick[@]}" --preset "Kick Curve Tight"
picture editor-live "${during_a_kick[@]}" --set liveDucking=1 --set keyDetector=2 --set threshold=-10 --set liveRelease=60

# What nimbel-render --plot draws, for the command-line tools' page.
"$render" --quiet --bundle "$bundle" --input "$pad" --key "$kick" --output "$work/plot.wav" --tempo 124 \
    --set mode=1 --set threshold=-20 --set depth=18 --plot "$out/render-plot.png"

echo "$(cd "$out" && pwd)"
