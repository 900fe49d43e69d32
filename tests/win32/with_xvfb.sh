#!/usr/bin/env bash
# Runs a Windows program that opens windows under Wine, on an X server of its
# own (Xvfb, no window manager), and ends that Wine server afterwards: Wine's
# desktop process stays with the X server the first window was opened on.
# usage: with_xvfb.sh WINE_RUN PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
wine_run=$1
prefix=$2
shift 2
work=$(mktemp -d)
xvfb=""
cleanup() {
  "$wine_run" "$prefix" --stop
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 number <&"$fd" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$number"
"$wine_run" "$prefix" --stop
"$wine_run" "$prefix" "$@"
