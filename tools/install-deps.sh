#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on Debian 12,
# and the Windows cross-build's tools (MinGW-w64, Wine). tools/windows.sh builds
# SDL2 for Windows from Debian's own source package, so a deb-src entry is
# added for it.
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
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 xz-utils zip unzip
)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
src_list=/etc/apt/sources.list.d/brindlo-deb-src.sources
if [ ! -e "$src_list" ]; then
  $sudo tee "$src_list" >/dev/null <<'LIST'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
LIST
fi
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
