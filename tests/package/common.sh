# Shared by the package checks: what the build says the product is, the packages listed in
# SHA256SUMS, and failing with a message. Sourced; expects $dist and $release_build.
set -euo pipefail

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

release_value() { sed -n "s/^$1=//p" "$release_build/nimbel-release.txt"; }
product=$(release_value product)
vendor=$(release_value vendor)
bundle="$product.vst3"

# The one package in SHA256SUMS whose name matches the pattern, checked against its sum.
package_file() {  # package_file <glob>
  local name found=
  while read -r _ name; do
    # shellcheck disable=SC2053
    if [[ $name == $1 ]]; then
      [ -z "$found" ] || fail "more than one package matches $1"
      found=$name
    fi
  done < "$dist/SHA256SUMS"
  [ -n "$found" ] || fail "no package matching $1 in $dist/SHA256SUMS"
  (cd "$dist" && grep -F "  $found" SHA256SUMS | sha256sum --quiet -c -) || fail "$found does not match SHA256SUMS"
  printf '%s\n' "$dist/$found"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nimbel-package-check.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
