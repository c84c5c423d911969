#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and rendering need.
# Runs apt-get as root, or through sudo for anyone else.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev googletest libbenchmark-dev
  zlib1g-dev libsndfile1-dev libcairo2-dev libpango1.0-dev libx11-dev libxext-dev libxtst-dev libxres-dev
  xvfb x11-utils x11-apps xauth
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine wine64
  binutils
  fonts-open-sans fonts-dejavu-core
  nsis dpkg-dev lintian zip unzip
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}"
fi
