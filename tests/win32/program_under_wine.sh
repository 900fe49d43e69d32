#!/usr/bin/env bash
# The real Win32 program on the simulated Zav.dll, under Wine on an X server
# of its own (Xvfb, no window manager), driven by keys and the mouse as an
# operator would: Run by Alt+R, R and a click, the edit box's accelerator, a
# bad Config.txt line, a Config.txt that cannot be opened, a check in the
# check window, and closing the window while acquisition runs (exit status
# 0).
# usage: program_under_wine.sh WINE_RUN PREFIX PROGRAM PROBE
#   WINE_RUN is wine-run.sh, PREFIX a Wine prefix for programs with windows:
#   its Wine server (and the desktop process in it) belongs to this run's X
#   server, so it is ended when the run ends.
# With ZAV_SCREENSHOT=FILE.png, a picture of the running window is kept;
# with ZAV_SCREENSHOT_CHECK=FILE.png, one of the check window with a serial
# typed.
set -euo pipefail
wine_run=$(readlink -f "$1")
prefix=$(readlink -f "$2")
program=$(readlink -f "$3")
probe=$(readlink -f "$4")
emulator=("$wine_run" "$prefix")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/close_and_wait.sh"
work=$(mktemp -d)
app="" holder="" xvfb=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  "$wine_run" "$prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; echo "--- program output"; cat "$work/app.log" 2>/dev/null || true; exit 1; }

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$number"
# A Wine server left from an earlier run would still draw on its X server.
"$wine_run" "$prefix" --stop

probe() { "${emulator[@]}" "$probe" "$@" 2>/dev/null | tr -d '\r'; }
value() { probe state | sed -n "s/^$1=//p"; }
# Waits up to 10 s for the probe's KEY to read VALUE.
await() {
  local key=$1 want=$2 got=""
  for _ in $(seq 50); do
    got=$(value "$key")
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  fail "$key is '$got', expected '$want'"
}
grab() { import -window root rgb:- | md5sum; }
check_value() { probe check | sed -n "s/^$1=//p"; }
# Waits up to 15 s for the check window's KEY to read VALUE.
await_check() {
  local key=$1 want=$2 got=""
  for _ in $(seq 75); do
    got=$(check_value "$key")
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  fail "check window: $key is '$got', expected '$want'"
}

mkdir "$work/run"
cd "$work/run"
"${emulator[@]}" "$program" >"$work/app.log" 2>&1 &
app=$!
ready=$(probe wait-window 30 || true)
[ "$ready" = ready ] || fail "the window did not appear: $ready"
echo "window: $(value caption), focus on $(value focus)"
await focus run
await run 0
await edit .018

# The window under the pointer takes the keys (there is no window manager).
read -r left top right bottom <<<"$(value form)"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
sleep 0.3

# Alt+R ticks Run: the edit box locks and the grid shows moving values.
idle=$(grab)
xdotool key alt+r
await run 1
await edit_enabled 0
sleep 1
first=$(grab)
sleep 1
second=$(grab)
[ "$idle" != "$first" ] || fail "nothing changed on screen after Alt+R"
[ "$first" != "$second" ] || fail "the values did not move"
echo "Alt+R: running, values moving"

# R alone, while the focus is on the box, clears and ticks it.
xdotool key r
await run 0
await edit_enabled 1
xdotool key shift+r
await run 1
xdotool key r
await run 0
echo "R and Shift+R toggle Run"

# Alt+B moves to the edit box; there R is typed text.
xdotool key alt+b
await focus edit
xdotool type 5r
await edit 5r
await run 0
xdotool key alt+b
xdotool type .018
await edit .018
echo "Alt+B focuses the edit box, where R is text"

# A click on the box ticks it.
read -r left top right bottom <<<"$(value check)"
xdotool mousemove $((left + 6)) $(((top + bottom) / 2)) click 1
await run 1
sleep 1
first=$(grab)
sleep 1
[ "$first" != "$(grab)" ] || fail "the values did not move after the click"
xdotool click 1
await run 0
echo "click: Run ticked and cleared"

# A bad line in Config.txt: an error line under the grid.
printf '# bench\r\nbogus\r\n' >Config.txt
xdotool key alt+r
await run 1
await errors 'Error 10000002\r\n'
xdotool key alt+r
await run 0
await errors ''
echo "bad Config.txt line: Error 10000002"

# A Config.txt that cannot be opened: the error box, and the start ends.
rm -f Config.txt
"${emulator[@]}" "$probe" hold Config.txt 60 >"$work/hold.log" 2>&1 &
holder=$!
for _ in $(seq 50); do grep -q held "$work/hold.log" && break; sleep 0.2; done
grep -q held "$work/hold.log" || fail "could not hold Config.txt"
xdotool key alt+r
box=""
for _ in $(seq 50); do box=$(probe box) && break; sleep 0.2; done
echo "$box" | grep -qx 'title=ZavTestbed' || fail "no error box: $box"
echo "$box" | grep -qx 'text=Cannot open file Config.txt.' || fail "error box says: $box"
echo "$box" | grep -qx 'ok=1' || fail "no OK button: $box"
echo "$box" | grep -qx 'cancel=0' || fail "a Cancel button: $box"
probe press-ok
for _ in $(seq 50); do probe box >/dev/null || break; sleep 0.2; done
probe box >/dev/null && fail "the error box did not close"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=""
rm -f Config.txt
await run 1
echo "unopenable Config.txt: error box 'Cannot open file Config.txt.'"

# The check window, Run being ticked: Alt+K opens it; a 2-second check on a
# Limits.csv that channel 5 fails ends failing that channel; its caption's
# close button closes it, and the form takes the keys again. Run is cleared
# and ticked again first: the start above stopped at the file, so no block
# would come, and a check of no block judges nothing.
xdotool key alt+r
await run 0
xdotool key alt+r
await run 1
printf 'channels,statistic,min,max\r\n5,mean,-10,10\r\n' >Limits.csv
xdotool key alt+k
await_check open 1
await_check limits_error ''
await_check start_enabled 1
await_check duration 10
read -r left top right bottom <<<"$(check_value window)"
xdotool mousemove $(((left + right) / 2)) $((top + 8))
sleep 0.3
xdotool key alt+d
xdotool type 2
await_check duration 2
xdotool key alt+s
await_check stop_enabled 1
await_check verdict 'FAIL: 1 channel failing'
await_check save_enabled 1
await_check start_enabled 1
xdotool mousemove $((right - 12)) $((top + 12)) click 1
await_check open 0
rm -f Limits.csv
read -r left top right bottom <<<"$(value form)"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
sleep 0.3
await run 1
echo "check window: Alt+K, a 2-second check failing channel 5, closed"

# A barcode scanner at the bench: the check window opens with the focus in
# the Serial box; with Run cleared, the number and Enter tick Run and start
# the check; at its end it is kept in the results folder and the box is
# empty and focused for the next device.
xdotool key alt+r
await run 0
printf 'channels,statistic,min,max\r\n5,mean,-10,10\r\n' >Limits.csv
xdotool key alt+k
await_check open 1
await_check focus serial
await_check results results
read -r left top right bottom <<<"$(check_value window)"
xdotool mousemove $(((left + right) / 2)) $((top + 8))
sleep 0.3
xdotool key alt+d
xdotool type 1
await_check duration 1
xdotool key alt+a
xdotool type ZA-128
await_check part ZA-128
xdotool key alt+e
await_check focus serial
xdotool type SN-77
await_check serial SN-77
xdotool key Return
await run 1
await_check status 'Kept in results'
await_check serial ''
await_check focus serial
ls results/check-SN-77-*.json >/dev/null 2>&1 || fail "no kept report in results/: $(ls -R results 2>&1)"
grep -q '"part": "ZA-128"' results/check-SN-77-*.json || fail "the kept report has not the part"
echo "check window: SN-77 and Enter ticked Run, checked, kept in results/, the box ready again"
if [ -n "${ZAV_SCREENSHOT_CHECK:-}" ]; then
  xdotool type SN-78
  await_check serial SN-78
  sleep 0.5
  read -r left top right bottom <<<"$(check_value window)"
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$ZAV_SCREENSHOT_CHECK"
  echo "screenshot: $ZAV_SCREENSHOT_CHECK"
fi
xdotool mousemove $((right - 12)) $((top + 12)) click 1
await_check open 0
rm -f Limits.csv
read -r left top right bottom <<<"$(value form)"
xdotool mousemove $(((left + right) / 2)) $(((top + bottom) / 2))
sleep 0.3
await run 1

# Start cleanly, let it run, and close the window while it acquires.
xdotool key alt+r
await run 0
xdotool key alt+r
await run 1
sleep 2
if [ -n "${ZAV_SCREENSHOT:-}" ]; then
  read -r left top right bottom <<<"$(value form)"
  import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$ZAV_SCREENSHOT"
  echo "screenshot: $ZAV_SCREENSHOT"
fi
window=$(xdotool search --name '^Zav Testbed$' | head -1)
[ -n "$window" ] || fail "no X window for the form"
status=0
close_window_and_wait "$window" "$app" || status=$?
[ "$status" -eq 124 ] || app=""  # one still running is ended by the clean-up
[ "$status" -eq 0 ] || fail "closing while it acquired: exit status $status"
