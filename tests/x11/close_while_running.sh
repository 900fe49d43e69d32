#!/usr/bin/env bash
# The real program on a real X server: tick Run, let it acquire, close the
# window while it runs, and expect a clean exit within a few seconds.
# usage: close_while_running.sh PATH/TO/zavtestbed
set -euo pipefail
program=$(readlink -f "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/close_and_wait.sh"
work=$(mktemp -d)
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
unset QT_QPA_PLATFORM

cd "$work"
"$program" >"$work/app.log" 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
  if ! kill -0 "$app" 2>/dev/null; then
    echo "the program ended before its window appeared"; cat "$work/app.log"; app=""; exit 1
  fi
  window=$(xdotool search --name '^Zav Testbed$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
sleep 0.5

# Tick Run with the mouse, at the box's place in the window, and see values
# appear and move: ticking the box alone changes the picture once, moving
# values change it again between two later pictures.
eval "$(xdotool getwindowgeometry --shell "$window")"
idle=$(import -window "$window" rgb:- | md5sum)
xdotool mousemove $((X + 143)) $((Y + 15)) click 1
sleep 1
first=$(import -window "$window" rgb:- | md5sum)
sleep 1
second=$(import -window "$window" rgb:- | md5sum)
[ "$idle" != "$first" ] || { echo "nothing changed on screen after ticking Run"; exit 1; }
[ "$first" != "$second" ] || { echo "the values did not move"; cat "$work/app.log"; exit 1; }

# Close the window while acquisition is delivering.
status=0
close_window_and_wait "$window" "$app" || status=$?
[ "$status" -eq 124 ] || app=""  # one still running is ended by the clean-up
cat "$work/app.log"
[ "$status" -eq 0 ]
