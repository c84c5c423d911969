# Sourced by the scripts that render the demo through a bundle with nimbel-render.

# read_render_script_arguments "$@": reads <bundle-path> <output-dir> [nimbel-render] into
# bundle, out and render. Without the third argument nimbel-render is $NIMBEL_RENDER, else
# the one in the build folder that holds the bundle, else the one on PATH. Stops the script
# with a one-line error when something is missing.
read_render_script_arguments() {
    if [[ $# -lt 2 || $# -gt 3 ]]; then
        echo "usage: $0 <bundle-path> <output-dir> [nimbel-render]" >&2
        exit 2
    fi
    bundle=$1
    out=$2
    render=${3:-${NIMBEL_RENDER:-}}
    if [[ ! -e "$bundle" ]]; then
        echo "$0: error: bundle '$bundle' does not exist" >&2
        exit 1
    fi
    if [[ -z "$render" && -x "$(dirname "$bundle")/tools/render/nimbel-render" ]]; then
        render="$(dirname "$bundle")/tools/render/nimbel-render"
    elif [[ -z "$render" ]] && ! render=$(command -v nimbel-render); then
        echo "$0: error: nimbel-render not found; build it or set NIMBEL_RENDER" >&2
        exit 1
    fi
    if [[ ! -x "$render" ]]; then
        echo "$0: error: '$render' is not an executable nimbel-render" >&2
        exit 1
    fi
}

# make_demo DIR: writes the synthesised demo into DIR and sets pad and kick to its files.
make_demo() {
    "$render" --quiet --make-demo "$1"
    pad="$1/demo-pad.wav"
    kick="$1/demo-kick.wav"
}
