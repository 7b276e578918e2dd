#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12
# (weston and the libdecor plugin for the tests on Wayland),
# and the Windows cross-build's tools (MinGW-w64, Wine). tools/windows.sh builds
# SDL2 for Windows from Debian's own source package, so a deb-src entry is
# added for it.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git
  dpkg-dev file lintian man-db
  libsdl2-dev libgtest-dev libstb-dev
  xvfb x11-utils x11-apps xdotool xauth
  weston libdecor-0-plugin-1-cairo
  imagemagick python3 python3-pil python3-xlib python3-pytest
  clang libclang-rt-dev llvm
  valgrind time
  libbenchmark-dev hyperfine libsdl2-image-dev zlib1g-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 xz-utils zip unzip
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# apt-get source needs deb-src entries: the same Debian archives as the
# machine's own deb entries, in whichever of apt's two formats Debian 12 wrote
# them (other vendors' lists are left alone: they may have no sources).
if ! grep -rqsE '^(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/brindlo-src.sources >/dev/null
  fi
  if [ -e /etc/apt/sources.list ]; then
    sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list |
      $sudo tee /etc/apt/sources.list.d/brindlo-src.list >/dev/null
  fi
fi
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
