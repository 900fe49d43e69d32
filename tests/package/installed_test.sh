#!/usr/bin/env bash
# The Debian package as a user gets it: build it (package workflow preset),
# install it with apt-get, start the program with its menu entry's command
# under a real X server, tick Run, see values, close the window, then purge
# the package and find none of its files left. Also runs the installed
# program on another libZav.so through LD_LIBRARY_PATH.
#
# Installs and removes the package `zavtestbed`, so it needs root (sudo is
# used otherwise) and refuses to start while that package is installed.
# Screenshots of the window go to build/package/installed-test/.
#
#   tests/package/installed_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$(pwd)
. scripts/setup.sh
zav_install_test
zav_install_package

package=zavtestbed
app_id=org.zavtestbed.ZavTestbed
desktop_file=/usr/share/applications/$app_id.desktop
shots=$source_dir/build/package/installed-test

work=$(mktemp -d)
installed_by_us=""
app=""
xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ -n "$installed_by_us" ]; then
    echo "removing $package after a failure"
    zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
fail() { echo "FAILED: $*"; failed=$((failed + 1)); }
# Stops the test: nothing after this step can be checked.
abort() {
  echo "FAILED: $*"
  failed=$((failed + 1))
  echo "package: $passed passed, $failed failed"
  exit 1
}

status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
if [ -n "$status" ] && [ "$status" != "not-installed" ]; then
  echo "The package $package is on this machine already ($status). This test installs"
  echo "and purges it; remove it first: apt-get purge $package"
  exit 1
fi

echo "=== building the package"
cmake --workflow --preset package >"$work/build.log" 2>&1 || { tail -40 "$work/build.log"; abort "the package workflow failed"; }
deb=$(ls -t build/package/"$package"_*_"$(dpkg --print-architecture)".deb 2>/dev/null | head -1 || true)
[ -n "$deb" ] || abort "no .deb in build/package"
deb=$(readlink -f "$deb")
echo "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
if [[ $depends == *libqt6widgets6* && $depends == *libc6* && $depends != *libZav* && $depends != *zav* ]]; then
  pass "dependencies are the linked libraries' packages"
else
  fail "dependencies do not come from the linked libraries: $depends"
fi

# Which of the package's paths exist before it is installed (/usr, ...):
# those must still be there after the purge, all others must be gone.
declare -A existed_before
while read -r path; do
  path=${path#.}
  path=${path%/}
  [ -n "$path" ] || continue
  if [ -e "$path" ] || [ -L "$path" ]; then existed_before[$path]=1; fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)

echo "=== installing"
installed_by_us=1
zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; abort "apt-get install failed"; }
pass "apt-get install $(basename "$deb")"

# The menu entry and the metadata as installed.
if [ -f "$desktop_file" ] && dpkg -S "$desktop_file" 2>/dev/null | grep -q "^$package:"; then
  out=$(desktop-file-validate "$desktop_file" 2>&1) && [ -z "$out" ] \
    && pass "menu entry $desktop_file is valid" || fail "desktop-file-validate: $out"
else
  abort "no menu entry $desktop_file from the package"
fi
out=$(appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) \
  && pass "AppStream metainfo is valid" || fail "appstreamcli validate: $out"

entry() { sed -n "s/^$1=//p" "$desktop_file" | head -1; }
icon=$(entry Icon)
icon_problems=""
[ -f "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || icon_problems+=" scalable SVG missing;"
for size in 16 24 32 48 64 128 256; do
  png=/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
  got=$(identify -format '%wx%h' "$png" 2>/dev/null || echo missing)
  [ "$got" = "${size}x$size" ] || icon_problems+=" $png: $got;"
done
[ -z "$icon_problems" ] && pass "icon $icon: SVG and PNGs 16 to 256" || fail "icon:$icon_problems"

dynamic=$(readelf -d /usr/bin/zavtestbed)
if grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib/zavtestbed\]' <<<"$dynamic" && ! grep -q '(RPATH)' <<<"$dynamic"; then
  pass "the program's RUNPATH is \$ORIGIN/../lib/zavtestbed"
else
  fail "run path: $(grep -E 'R(UN)?PATH' <<<"$dynamic" || echo none)"
fi

# No installed program or library looks for libraries in the working folder;
# Debian's checks of the package find no error and no warning.
mapfile -t packaged < <(dpkg -L "$package")
installed_files=()
for path in "${packaged[@]}"; do [ -f "$path" ] && [ ! -L "$path" ] && installed_files+=("$path"); done
out=$(tests/package/check_run_paths.sh "${installed_files[@]}" 2>&1) \
  && pass "$out" || fail "installed run paths: $out"
# (Its complaint about running as root goes to stderr, its findings to stdout.)
if out=$(lintian --fail-on error,warning "$deb" 2>"$work/lintian.err"); then
  pass "lintian: no error, no warning${out:+; $out}"
else
  fail "lintian: $out $(cat "$work/lintian.err")"
fi

# The menu's command: Exec without its field codes (it has none today).
exec_line=$(entry Exec | sed -E 's/ ?%[fFuUdDnNickvm]//g')
echo "menu command: $exec_line"

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -noreset -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || { cat "$work/xvfb.log"; abort "Xvfb did not start"; }
export DISPLAY=":$number"
unset QT_QPA_PLATFORM

# Starts the menu command as a desktop would: in the home folder, which here
# is a fresh one with no Config.txt. Extra environment comes as arguments.
home=$work/home
mkdir -p "$home"
start_from_menu() {
  (cd "$home" && exec env HOME="$home" "$@" sh -c "exec $exec_line") >"$work/app.log" 2>&1 &
  app=$!
  window=""
  for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; app=""; return 1; }
    window=$(xdotool search --pid "$app" --name '^Zav Testbed$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && return 0
    sleep 0.1
  done
  cat "$work/app.log"
  return 1
}

# The library the running program has loaded, from its memory map.
loaded_library() {
  awk '$6 ~ /\/libZav\.so$/ { print $6; exit }' "/proc/$app/maps"
}

# Asks the window to close as a window manager would; the program exits 0.
. tests/support/close_and_wait.sh
close_and_wait() {
  local code=0
  close_window_and_wait "$window" "$app" || code=$?
  [ "$code" -ne 124 ] || { kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true; }
  app=""
  [ "$code" -eq 0 ]
}

grab() { import -window "$window" "png:$1"; }

echo "=== the installed program, started like the menu does"
mkdir -p "$shots"
rm -f "$shots"/*.png
start_from_menu || abort "the menu command did not open the window"
pass "the menu command opened the window"
lib=$(loaded_library)
[ "$lib" = /usr/lib/zavtestbed/libZav.so ] \
  && pass "it runs on the packaged simulated library" || fail "loaded library: '$lib'"
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*, "\(.*\)"$/\1/p')
[ "$wm_class" = "$(entry StartupWMClass)" ] \
  && pass "window class $wm_class matches the menu entry" || fail "window class '$wm_class' is not the entry's StartupWMClass"

sleep 0.5
grab "$shots/idle.png"
# Run's mnemonic; without a window manager the window gets the focus itself.
xdotool windowfocus "$window"
sleep 0.3
xdotool key --clearmodifiers alt+r
sleep 2
grab "$shots/running-1.png"
sleep 1
grab "$shots/running-2.png"
pixels() { identify -format '%#' "$1"; }
idle=$(pixels "$shots/idle.png")
first=$(pixels "$shots/running-1.png")
second=$(pixels "$shots/running-2.png")
if [ "$idle" != "$first" ] && [ "$first" != "$second" ]; then
  pass "after Run the grid fills with values that keep changing"
else
  fail "no values after ticking Run (screenshots in $shots)"
fi
close_and_wait && pass "the window closed and the program exited with 0" || fail "closing: $(cat "$work/app.log")"

echo "=== another libZav.so through LD_LIBRARY_PATH"
mkdir -p "$work/other"
cp build/package/bin/libZav.so "$work/other/"
if start_from_menu LD_LIBRARY_PATH="$work/other"; then
  lib=$(loaded_library)
  [ "$lib" = "$work/other/libZav.so" ] \
    && pass "LD_LIBRARY_PATH puts another libZav.so in front of the packaged one" \
    || fail "with LD_LIBRARY_PATH the program loaded '$lib'"
  close_and_wait || fail "closing: $(cat "$work/app.log")"
else
  fail "with LD_LIBRARY_PATH the window did not open"
fi

echo "=== purging"
mapfile -t files < <(dpkg -L "$package")
zav_as_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$package" >"$work/purge.log" 2>&1 \
  || { cat "$work/purge.log"; abort "apt-get purge failed"; }
installed_by_us=""
left=()
for path in "${files[@]}"; do
  [ "$path" = "/." ] && continue
  [ -n "${existed_before[$path]:-}" ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
if [ ${#left[@]} -eq 0 ] && { [ -z "$status" ] || [ "$status" = "not-installed" ]; }; then
  pass "purged: none of its ${#files[@]} paths left behind"
else
  fail "after the purge (status '$status') these are left: ${left[*]}"
fi

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
