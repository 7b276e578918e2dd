#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks what it holds and has
# lintian check it, then installs it into this machine with dpkg, reads its
# manual page with man, runs the installed program on the sample, purges the
# package and checks that nothing of it is left.
#
# Usage: package_test.sh CPACK BUILD_DIR PROGRAM SOURCE_DIR VERSION PLACEHOLDER
#   CPACK        the cpack that configured BUILD_DIR
#   PROGRAM      BUILD_DIR's brindlo, whose test.tga the installed one must match
#   SOURCE_DIR   the source tree, with the sample, screenshot and manual page
#                shipped (the README shipped is BUILD_DIR's user's copy)
#   VERSION      the project's version, which the package must carry
#   PLACEHOLDER  the default maintainer, "Name <address>": while the package
#                names it, lintian's complaints about its address are expected
#
# Installing needs root: elsewhere the package is still built and checked, and
# the test then exits 77 (skipped). It skips as well where a brindlo package
# is already installed, which it will not replace. Runs of this test on one
# machine (several build folders, worktrees) take turns through a lock file.
set -euo pipefail
cpack=$1 build_dir=$2 program=$3 source_dir=$4 version=$5 placeholder=$6
sample=$source_dir/samples/image2.tga readme=$build_dir/doc/README.md manual=$source_dir/docs/brindlo.1
screenshot=$source_dir/docs/screenshot.png links=$source_dir/tests/install/readme_links.py
readonly skip=77 package=brindlo

fail() { echo "FAIL: $*"; exit 1; }

for tool in dpkg dpkg-deb dpkg-query flock; do
  command -v "$tool" >/dev/null || { echo "SKIP: no $tool here: not a Debian system"; exit $skip; }
done
for tool in lintian man; do
  command -v "$tool" >/dev/null || fail "no $tool here: tools/install-deps.sh installs it"
done

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then dpkg --purge "$package" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# --- The package file -------------------------------------------------------
arch=$(dpkg --print-architecture)
"$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$work/package/${package}_${version}_${arch}.deb
[ -f "$deb" ] || { ls "$work/package"; fail "cpack made no ${deb##*/}"; }

field() { dpkg-deb --field "$deb" "$1"; }
for pair in "Package=$package" "Version=$version" "Architecture=$arch"; do
  [ "$(field "${pair%%=*}")" = "${pair#*=}" ] || fail "${pair%%=*} is '$(field "${pair%%=*}")', not '${pair#*=}'"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer field"
[ -n "$(field Description)" ] || fail "no Description field"
depends=$(field Depends)
for library_package in libc6 libsdl2-2.0-0; do
  [[ ", $depends" =~ ", $library_package (>= "[^\)]+")" ]] ||
    fail "Depends does not name $library_package with a version: '$depends'"
done
[ "$(field Recommends)" = libdecor-0-plugin-1-cairo ] ||
  fail "Recommends is '$(field Recommends)', not the libdecor plugin that draws the title bar on Wayland"

# Exactly these entries, with these modes and owners: the program, its manual
# page and its docs.
expected="drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/brindlo
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/brindlo/
-rw-r--r-- root/root ./usr/share/doc/brindlo/README.md
-rw-r--r-- root/root ./usr/share/doc/brindlo/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/brindlo/copyright
-rw-r--r-- root/root ./usr/share/doc/brindlo/image2.tga
-rw-r--r-- root/root ./usr/share/doc/brindlo/screenshot.png
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/brindlo.1.gz"
contents=$(dpkg-deb --contents "$deb" | awk '{ print $1, $2, $6 }')
diff <(sort <<<"$expected") <(sort <<<"$contents") || fail "the package's entries differ from the list above (< expected, > packaged)"
dpkg-deb --extract "$deb" "$work/tree"
# Installed under /usr, the page names its documents' folder as the source does.
zcat "$work/tree/usr/share/man/man1/brindlo.1.gz" | cmp - "$manual" || fail "the packaged manual page is not $manual"
/usr/bin/python3 -B "$links" "$work/tree/usr/share/doc/brindlo/README.md" ||
  fail "the packaged README has the faults above"

# lintian, Debian's package checker, with its errors and warnings shown: none
# is accepted but the two about the placeholder maintainer's address, while
# the package names that maintainer.
lintian --fail-on none "$deb" >"$work/lintian.txt" 2>"$work/lintian.log" ||
  { cat "$work/lintian.log"; fail "lintian could not check the package"; }
tolerated='^$'
if [ "$(field Maintainer)" = "$placeholder" ]; then
  address=${placeholder##*<} address=${address%>}
  tolerated="^E: $package: bogus-mail-host(-in-debian-changelog)? (Maintainer )?${address//./\\.}( |$)"
fi
if grep -qEv "$tolerated" "$work/lintian.txt"; then
  cat "$work/lintian.txt"
  fail "lintian reports the lines above$([ "$tolerated" = '^$' ] || echo " (only the placeholder address's are expected)")"
fi

# --- Installed into the machine --------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the package was built and its contents are right; installing it with dpkg needs root"
  exit $skip
fi

exec 9>"${TMPDIR:-/tmp}/brindlo-package-test.lock"
flock --wait 300 9 || fail "another run of this test held the lock for 5 minutes"

status() { dpkg-query --show --showformat='${db:Status-Status}' "$package" 2>/dev/null || true; }
if [ -n "$(status)" ] && [ "$(status)" != not-installed ]; then
  echo "SKIP: a $package package is already on this machine ($(status)); remove it (dpkg --purge $package) to run this test"
  exit $skip
fi

# dpkg, waiting up to 5 minutes for another package manager to finish.
dpkg_waiting() {
  local output tries=0
  until output=$(dpkg "$@" 2>&1); do
    if [[ $output == *"locked by another process"* ]] && ((++tries < 60)); then sleep 5; continue; fi
    echo "$output"
    return 1
  done
}

installed=1
dpkg_waiting --install "$deb" || fail "dpkg could not install the package"
[ "$(status)" = installed ] || fail "after dpkg --install, $package is '$(status)'"
cmp "$sample" /usr/share/doc/brindlo/image2.tga || fail "the installed sample differs from $sample"
cmp "$readme" /usr/share/doc/brindlo/README.md || fail "the installed README differs from $readme"
cmp "$screenshot" /usr/share/doc/brindlo/screenshot.png || fail "the installed screenshot differs from $screenshot"
/usr/bin/python3 -B "$links" /usr/share/doc/brindlo/README.md || fail "the installed README has the faults above"

# The installed manual page, found and formatted by man with groff's warnings
# on. A machine whose dpkg leaves manual pages out (a container image's
# path-exclude) has the packaged copy read instead.
page=/usr/share/man/man1/brindlo.1.gz
if [ ! -e "$page" ] && grep -sqE '^path-exclude=?/usr/share/man/' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
  echo "NOTE: this machine's dpkg leaves manual pages out; the packaged copy is read instead"
  man_page=(--local-file "$work/tree$page")
else
  [ "$(man --where brindlo)" = "$page" ] || fail "man finds '$(man --where brindlo 2>&1)', not $page"
  man_page=(brindlo)
fi
MANWIDTH=80 MANPAGER=cat man --warnings "${man_page[@]}" >"$work/manual.txt" 2>"$work/manual.log" ||
  { cat "$work/manual.log"; fail "man could not format the manual page"; }
[ ! -s "$work/manual.log" ] || { cat "$work/manual.log"; fail "man --warnings warns about the manual page"; }
grep -q '^ *brindlo - decode a TGA image' "$work/manual.txt" || { cat "$work/manual.txt"; fail "the page has no NAME line"; }

# The program found on PATH and the build folder's, each in a folder of its
# own holding the sample: with no usable video driver both decode it, write
# test.tga and then fail at SDL_Init with one line and exit status 1.
run_in() {  # folder program
  mkdir "$1" && cp "$sample" "$1/image2.tga"
  local code=0
  (cd "$1" && env PATH=/usr/bin:/bin SDL_VIDEODRIVER=nonsense "$2" >stdout 2>stderr) || code=$?
  [ "$code" = 1 ] || fail "$2 exited with $code, not 1"
  [ ! -s "$1/stderr" ] || { cat "$1/stderr"; fail "$2 wrote to standard error"; }
  [ "$(wc -l <"$1/stdout")" = 1 ] && [[ $(cat "$1/stdout") == "Error in CSDL::Init : "?* ]] ||
    fail "$2 printed '$(cat "$1/stdout")', not the one CSDL::Init line"
}
[ "$(command -v brindlo)" = /usr/bin/brindlo ] || fail "brindlo on PATH is '$(command -v brindlo)', not /usr/bin/brindlo"
run_in "$work/installed" brindlo
run_in "$work/built" "$program"
cmp "$work/installed/stdout" "$work/built/stdout" || fail "the two programs printed different lines"
cmp "$work/installed/test.tga" "$work/built/test.tga" || fail "the installed program wrote another test.tga"

# --- Purged -----------------------------------------------------------------
dpkg_waiting --purge "$package" || fail "dpkg could not purge the package"
installed=0
if output=$(dpkg --status "$package" 2>&1) || [[ $output != *"not installed"* ]]; then
  fail "after dpkg --purge, dpkg --status says: $output"
fi
# Every path the package held is gone, except folders other packages share.
while read -r path; do
  path=/${path#./}
  path=${path%/}
  if [ -e "$path" ] && ! { [ -d "$path" ] && dpkg-query --search "$path" >/dev/null 2>&1; }; then
    fail "$path is left after the purge"
  fi
done < <(awk '{ print $3 }' <<<"$expected")
! compgen -G "/var/lib/dpkg/info/$package.*" >/dev/null || fail "dpkg still keeps $(compgen -G "/var/lib/dpkg/info/$package.*")"

echo "PASS: ${deb##*/} ($(stat -c %s "$deb") bytes; Depends: $depends) built, installed, run and purged"
