#!/usr/bin/env bash
# The window with a check running beside the same window without one, on a
# real X server (an Xvfb of its own): at 20 blocks a second the process's
# CPU, flat out the blocks delivered. Written to its own report; run by
# ./bench.sh after its own, or by hand on a bench build:
#   bench/check-window.sh BIN_DIR OUT.md SECONDS [ROUNDS]
set -euo pipefail
bin=$(realpath "$1") out=$2 seconds=$3 rounds=${4:-3}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of our own; -displayfd tells its number once it is ready.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_fd" display_number
exec {display_fd}>&-

# Alternating, so that a busy spell of the machine falls on both kinds.
rates=
for _ in $(seq "$rounds"); do rates+="20,20+check,"; done
for _ in $(seq "$rounds"); do rates+="max,max+check,"; done
rates=${rates%,}
echo "== The window with and without a check, under Xvfb ($rounds rounds of $seconds s each)"
DISPLAY=:$display_number QT_QPA_PLATFORM=xcb \
  "$bin/e2e_bench" --seconds="$seconds" --rates="$rates" --table="$work/table.md"

{
  cat <<EOT
# The check window's cost

Measured by \`./bench.sh\` (\`bench/check-window.sh\`, program \`e2e_bench\`)
on $(date -u +%Y-%m-%d) (UTC), $(nproc) processors, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//').

The real window (Qt, on an Xvfb of the script's own), on the simulated
library, $seconds s per run. A run "check running" opens the check window
with the Check button, ticks "Until stopped" and clicks Start after Run is
ticked, so that a check judges all 128 channels and the stream (a
\`Limits.csv\` with a rule for each) for the whole run; it is compared with
the run just before it at the same rate without a check. CPU is the whole
process's user and system time per second of wall time (the simulated
library's thread and the check's own thread included); blocks/s are those
the library delivered to the window.

Goals: at 20 blocks/s the check adds at most 1% of one core; flat out the
window with a check delivers at least 0.9 of what it delivers without.

EOT
  cat "$work/table.md"
} >"$out"
echo "== Written to $out"
