#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, setting the prefix
# up on first use (wineboot -i, once, whoever comes first).
# usage: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
#        wine-run.sh PREFIX --start   set up, and keep the Wine server running
#        wine-run.sh PREFIX --stop    end the Wine server
# A Wine server that has to start first costs seconds per program; CTest
# keeps one running for the whole run (--start and --stop as a fixture).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [ "${1:-}" = --stop ]; then
  [ -d "$prefix" ] && wineserver -k 2>/dev/null || true
  exit 0
fi

if [ ! -e "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -e "$prefix/.ready" ]; then
      rm -rf "$prefix"
      wineboot -i >/dev/null 2>&1
      # Wine's own fonts where a Windows installation has its fonts, so that
      # "MS Sans Serif" is the bitmap face Windows has, not a look-alike that
      # the window's font checks cannot tell apart: without them, stop here.
      cp /usr/share/wine/fonts/*.fon /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/" || {
        echo "wine-run.sh: could not copy Wine's fonts from /usr/share/wine/fonts into $prefix" >&2
        exit 1
      }
      # No window manager here: Wine draws the frame and caption itself, as
      # Windows does, and does not wait for one to hide a closing window (two
      # seconds each time otherwise).
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      wineserver -w
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi

if [ "${1:-}" = --start ]; then
  # Persistent until --stop, or ten minutes after the last program ended;
  # status 2 is a server already running.
  # Neither the server nor the services the first program starts may hold
  # the caller's output open: both are started here, writing nowhere.
  wineserver -p600 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  exit 0
fi
exec wine "$@"
