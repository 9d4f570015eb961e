#!/usr/bin/env bash
# Installs the Debian packages the project needs and that are missing.
# Usage: scripts/install-deps.sh [base|bench|all]   (default: base)
set -euo pipefail

base=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev  # the periodic-plus-smooth transforms
  libmaxflow-dev  # the minimum cuts heal joins its patches along
  clang libclang-rt-14-dev
  xvfb xauth xdotool xclip x11-utils libx11-dev openbox
  libopenimageio-dev libpng-dev zlib1g-dev openimageio-tools  # picture formats; the tests cross-check with oiiotool
  libdeflate-dev  # PNG data packed and unpacked whole, faster than zlib
  libopenexr-dev  # EXR read and written through OpenEXR directly (io/Exr.h)
  libseccomp-dev  # the picture decoder's system-call filter
  pngcheck  # the PNG tests check our files with it
  imagemagick  # screenshots the X session tests keep; fixtures and cross-checks of the picture tests
  help2man man-db desktop-file-utils appstream  # man pages and the install checks
  dpkg-dev fakeroot file lintian  # make package: dpkg-shlibdeps, dpkg-deb; the package test runs lintian
  nlohmann-json3-dev libxxhash-dev  # kelvane-cli run: manifests, job records and their hashes
  slurm-wlm munge parallel  # the farm tests: a Slurm job array and GNU parallel run a manifest
)
bench=(imagemagick time gmic)  # gmic: the periodize, heal and equalize timing peer

case "${1:-base}" in
  base) wanted=("${base[@]}") ;;
  bench) wanted=("${bench[@]}") ;;
  all) wanted=("${base[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 [base|bench|all]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing packages (${missing[*]}) and no apt-get: install them by hand." >&2
  exit 1
fi
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
