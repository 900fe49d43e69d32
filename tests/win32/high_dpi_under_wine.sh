#!/usr/bin/env bash
# The real Win32 program at 144 pixels per inch (150%) on a 1366 x 768
# screen, under Wine on an X server of its own: the window opens whole, laid
# out at that resolution (not at 96 and left small or stretched), and the Run
# box can be reached and ticked.
# usage: high_dpi_under_wine.sh WINE_RUN PREFIX PROGRAM PROBE
#   PREFIX is a Wine prefix of this test's own: its resolution is set to 144.
# With ZAV_SCREENSHOT=FILE.png, a picture of the screen is kept.
set -euo pipefail
wine_run=$(readlink -f "$1")
prefix=$(readlink -f "$2")
program=$(readlink -f "$3")
probe=$(readlink -f "$4")
emulator=("$wine_run" "$prefix")
screen_width=1366 screen_height=768 dpi=144
work=$(mktemp -d)
app="" xvfb=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  "$wine_run" "$prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; echo "--- program output"; cat "$work/app.log" 2>/dev/null || true; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$number"
"$wine_run" "$prefix" --stop
# The resolution Windows' display settings set, where Wine reads it.
"${emulator[@]}" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
"$wine_run" "$prefix" --stop

probe() { "${emulator[@]}" "$probe" "$@" 2>/dev/null | tr -d '\r'; }
value() { probe state | sed -n "s/^$1=//p"; }

mkdir "$work/run"
cd "$work/run"
"${emulator[@]}" "$program" >"$work/app.log" 2>&1 &
app=$!
ready=$(probe wait-window 30 || true)
[ "$ready" = ready ] || fail "the window did not appear: $ready"

state=$(probe state)
echo "$state" | grep -E '^(form|check|edit_rect|grid)='
rect() { sed -n "s/^$1=//p" <<<"$state"; }
read -r left top right bottom <<<"$(rect form)"
{ [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -le $screen_width ] && [ "$bottom" -le $screen_height ]; } \
  || fail "the window ($left $top $right $bottom) is not whole on the ${screen_width}x$screen_height screen"
# The form's width, 560 design pixels, at 144 per inch.
read -r gl gt gr gb <<<"$(rect grid)"
[ $((gr - gl)) -eq $((560 * dpi / 96)) ] || fail "the grid is $((gr - gl)) wide, not 560 design pixels at $dpi per inch"
read -r cl ct cr cb <<<"$(rect check)"
{ [ "$cl" -ge "$left" ] && [ "$cr" -le "$right" ] && [ "$cb" -le "$bottom" ] && [ "$cb" -le $screen_height ]; } \
  || fail "the Run box ($cl $ct $cr $cb) is not inside the window on the screen"
echo "window whole at $dpi per inch: $left $top $right $bottom"

# The Run box, reached by the mouse: a click ticks it.
xdotool mousemove $(((cl + cr) / 2)) $(((ct + cb) / 2))
sleep 0.3
xdotool click 1
for _ in $(seq 50); do
  [ "$(value run)" = 1 ] && break
  sleep 0.2
done
[ "$(value run)" = 1 ] || fail "a click on the Run box did not tick it"
echo "Run ticked by a click"
if [ -n "${ZAV_SCREENSHOT:-}" ]; then
  sleep 2
  import -window root "$ZAV_SCREENSHOT"
  echo "screenshot: $ZAV_SCREENSHOT"
fi
