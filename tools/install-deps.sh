#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  dpkg-dev file
  libsdl2-dev libgtest-dev libstb-dev
  xvfb x11-utils x11-apps xdotool xauth
  imagemagick python3 python3-pil python3-xlib
  clang libclang-rt-dev llvm
  valgrind time
  libbenchmark-dev hyperfine libsdl2-image-dev zlib1g-dev
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
