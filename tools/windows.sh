#!/usr/bin/env bash
# Cross-builds Brindlo for 64-bit Windows on Debian 12 and checks it under Wine
# against the Linux build. Needs the packages of tools/install-deps.sh (MinGW-w64,
# Wine, the deb-src entry for SDL's source package).
#
#   tools/windows.sh
#
# 1. SDL2 for Windows, built from Debian's own source package of the installed
#    libsdl2-dev version (SDL's error texts are part of what is compared), into
#    build/windows/sdl2-VERSION; reused when present (about 3.5 minutes).
# 2. brindlo.exe with windows/x86_64-w64-mingw32.cmake: a console program that
#    imports nothing but SDL2.dll and system DLLs (checked with objdump).
# 3. build/windows/brindlo-windows-x86_64.zip: brindlo.exe, SDL2.dll, the
#    sample as image2.tga, windows/README.txt, the project's LICENSE as
#    LICENSE.txt and SDL's licence text, LICENSE.txt in its source package, as
#    LICENSE-SDL2.txt.
# 4. windows/check.py runs the unpacked zip under Wine (its own WINEPREFIX in
#    build/windows/wineprefix) against a Linux build of the same source.
#
# Prints every difference; exits non-zero if there is one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
out="$root/build/windows"
jobs=$(nproc)
triple=x86_64-w64-mingw32
toolchain="$root/windows/$triple.cmake"
start=$(date +%s)
mkdir -p "$out"
step() { echo "windows: $* ($(( $(date +%s) - start )) s)"; }

# --- SDL2 for Windows --------------------------------------------------------
sdl_version="$(dpkg-query -W -f '${source:Version}' libsdl2-dev)"
sdl="$out/sdl2-$sdl_version"
if [ ! -e "$sdl/built" ] || [ ! -e "$sdl/LICENSE.txt" ]; then
  step "building SDL2 $sdl_version for Windows from Debian's source package"
  rm -rf "$out/sdl2-source" "$out/sdl2-build" "$sdl"
  mkdir -p "$out/sdl2-source"
  (cd "$out/sdl2-source" && apt-get source -qq "libsdl2=$sdl_version" >/dev/null 2>"$out/sdl2-source.log") ||
    { cat "$out/sdl2-source.log"; echo "windows: apt-get source libsdl2=$sdl_version failed (is there a deb-src entry? see tools/install-deps.sh)"; exit 1; }
  source_dir="$(find "$out/sdl2-source" -mindepth 1 -maxdepth 1 -type d -name 'libsdl2-*')"
  cmake -S "$source_dir" -B "$out/sdl2-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdl" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TEST=OFF >"$out/sdl2-build.log"
  cmake --build "$out/sdl2-build" -j"$jobs" >>"$out/sdl2-build.log"
  cmake --install "$out/sdl2-build" >>"$out/sdl2-build.log"
  cp "$source_dir/LICENSE.txt" "$sdl/LICENSE.txt"
  rm -rf "$out/sdl2-source" "$out/sdl2-build"
  touch "$sdl/built"
fi

# --- brindlo.exe, the Linux build to compare with, the size probes -------------
step "building brindlo.exe"
cmake -S "$root" -B "$out/brindlo" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$sdl" \
  -DCMAKE_BUILD_TYPE=Release -DBRINDLO_TESTS=OFF -DBRINDLO_WERROR=ON >/dev/null
cmake --build "$out/brindlo" --target brindlo -j"$jobs" >/dev/null
cmake -S "$root" -B "$out/linux" -DCMAKE_BUILD_TYPE=Release -DBRINDLO_TESTS=OFF -DBRINDLO_WERROR=ON >/dev/null
cmake --build "$out/linux" --target brindlo brindlo_codec -j"$jobs" >/dev/null
probe_sources=("$root/windows/bytes_left.cpp" "$root/src/app/Globals.cpp")
"$triple-g++-posix" -std=c++17 -O2 -static -I"$root/src" "${probe_sources[@]}" "$out/brindlo/libbrindlo_codec.a" \
  -o "$out/bytes_left.exe"
g++ -std=c++17 -O2 -I"$root/src" "${probe_sources[@]}" "$out/linux/libbrindlo_codec.a" -o "$out/bytes_left"
"$triple-g++-posix" -std=c++17 -O2 -static "$root/windows/hold_open.cpp" -o "$out/hold_open.exe"

# --- what the executables are and import --------------------------------------
bad=0
for binary in "$out/brindlo/brindlo.exe" "$sdl/bin/SDL2.dll"; do
  "$triple-objdump" -p "$binary" >"$out/objdump.txt"
  name="$(basename "$binary")"
  if [ "$name" = brindlo.exe ] && ! grep -q 'Subsystem.*(Windows CUI)' "$out/objdump.txt"; then
    echo "DIFF brindlo.exe: not a console program: $(grep Subsystem "$out/objdump.txt")"
    bad=1
  fi
  # The DPI-aware manifest: a resource of type 24 (RT_MANIFEST). Wine treats
  # every program as DPI-aware, so only its presence can be checked here.
  if [ "$name" = brindlo.exe ] && ! { grep -q 'Entry: ID: 0x000018' "$out/objdump.txt" &&
                                      grep -aq '>PerMonitorV2, PerMonitor<' "$binary"; }; then
    echo "DIFF brindlo.exe: no DPI-aware manifest"
    bad=1
  fi
  # Every DLL it imports is SDL2.dll or one that Windows itself provides; the
  # C and C++ runtimes of MinGW (libgcc, libstdc++, winpthread) are linked in.
  while read -r dll; do
    case "${dll,,}" in
      sdl2.dll | kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | advapi32.dll | shell32.dll | imm32.dll | \
        ole32.dll | oleaut32.dll | setupapi.dll | version.dll | winmm.dll | cfgmgr32.dll) ;;
      *) echo "DIFF $name imports $dll, which Windows does not provide"; bad=1 ;;
    esac
  done < <(sed -n 's/^\tDLL Name: //p' "$out/objdump.txt")
  echo "windows: $name imports $(sed -n 's/^\tDLL Name: //p' "$out/objdump.txt" | tr '\n' ' ')"
done
rm -f "$out/objdump.txt"

# --- the zip --------------------------------------------------------------------
zip_file="$out/brindlo-windows-x86_64.zip"
pack="$out/zip"
rm -rf "$pack" "$zip_file" && mkdir -p "$pack"
"$triple-strip" -o "$pack/brindlo.exe" "$out/brindlo/brindlo.exe"
cp "$sdl/bin/SDL2.dll" "$pack/"
cp "$root/samples/image2.tga" "$pack/image2.tga"
# The texts with Notepad's line ends.
sed 's/$/\r/' "$root/windows/README.txt" >"$pack/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$pack/LICENSE.txt"
sed 's/\r*$/\r/' "$sdl/LICENSE.txt" >"$pack/LICENSE-SDL2.txt"
(cd "$pack" && zip -q -X "$zip_file" brindlo.exe SDL2.dll image2.tga README.txt LICENSE.txt LICENSE-SDL2.txt)
rm -rf "$pack"
step "wrote ${zip_file#"$root/"}"

# Both licences are in the zip: the project's, whose notice the MIT licence
# asks to go with every copy, and SDL's beside its DLL.
grep -q '^Permission is hereby granted' <(unzip -p "$zip_file" LICENSE.txt) ||
  { echo "DIFF the zip's LICENSE.txt is not the MIT licence"; bad=1; }
grep -q 'This notice may not be removed or altered' <(unzip -p "$zip_file" LICENSE-SDL2.txt) ||
  { echo "DIFF the zip's LICENSE-SDL2.txt is not SDL's zlib licence"; bad=1; }

# --- under Wine -------------------------------------------------------------------
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
unpacked="$out/unpacked"
rm -rf "$unpacked" && mkdir -p "$unpacked" && (cd "$unpacked" && unzip -q "$zip_file")
if [ ! -e "$WINEPREFIX/system.reg" ]; then
  step "making the Wine prefix"
  DISPLAY="" wineboot -i >/dev/null 2>&1
fi
# A server left by wineboot ends by itself within seconds; one kept up by an
# interrupted run is ended.
timeout 30 wineserver -w || wineserver -k
wineserver -p  # kept up for the run: each program then starts in a fraction of a second
trap 'wineserver -k 2>/dev/null || true' EXIT
step "checking under $(wine --version 2>/dev/null)"
for dir in tests/conformance samples fuzz/regressions; do
  [ -d "$dir" ] || { echo "windows.sh: no folder $dir" >&2; exit 1; }
done
mapfile -t files < <(find tests/conformance samples fuzz/regressions -type f \
  \( -name '*.tga' -o -path '*/regressions/*' \) ! -name '*.md' | sort)
status=0
/usr/bin/python3 "$root/windows/check.py" --linux "$out/linux/brindlo" --windows "$unpacked" \
  --probe "$out/bytes_left" "$out/bytes_left.exe" --holder "$out/hold_open.exe" --prefix "$WINEPREFIX" --work "$out/check" "${files[@]}" || status=1
wineserver -k 2>/dev/null || true
trap - EXIT
step "done"
[ "$bad" -eq 0 ] && [ "$status" -eq 0 ]
