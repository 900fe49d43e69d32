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

# Each run with a check against the run just before it without one; the
# medians of those differences judge the goals, since single runs on a
# shared machine wander by more than the goal's margin.
summary=$(python3 - "$work/table.md" <<'PY'
import statistics, sys
rows = [p for p in (l.split("|") for l in open(sys.argv[1]) if l.startswith("| ")) if len(p) > 9 and "/" in p[8] and p[2].strip().replace(".", "").isdigit()]
cpu, rate, last = [], [], {}
for r in rows:
    label = r[1].strip()
    base = label.replace(", check running", "")
    blocks = float(r[2])
    process = float(r[8].split("/")[0])
    if label == base:
        last[base] = (blocks, process)
    elif base in last:
        if base == "20":
            cpu.append(process - last[base][1])
        else:
            rate.append(blocks / last[base][0])
lines = []
if cpu:
    d = statistics.median(cpu)
    lines.append(f"At 20 blocks/s the check adds, per round: {', '.join(f'{x:+.1f}' for x in cpu)} points of one core; "
                 f"median **{d:+.1f}** (goal ≤ +1.0: {'met' if d <= 1.0 else 'NOT met'}).")
if rate:
    q = statistics.median(rate)
    lines.append(f"Flat out the window with a check delivers, per round: {', '.join(f'{x:.2f}' for x in rate)} of what it "
                 f"delivers without; median **{q:.2f}** (goal ≥ 0.90: {'met' if q >= 0.9 else 'NOT met'}).")
print("\n\n".join(lines))
PY
)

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

$summary

EOT
  cat "$work/table.md"
} >"$out"
echo "== Written to $out"
