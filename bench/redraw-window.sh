#!/usr/bin/env bash
# The grids' two drawings in the real window on a real X server (an Xvfb of
# its own): the kept picture with only changed cells redrawn, against the
# painter drawing everything at every paint (ZAV_GRID_DRAWING=painter). At
# 20 blocks a second the CPU of the window's process and of the X server;
# flat out the blocks delivered against the no-window floor. Also a picture
# of the window with each drawing. Written to its own report; run by
# ./bench.sh after its own, or by hand on a bench build:
#   bench/redraw-window.sh BIN_DIR OUT.md SECONDS [ROUNDS]
# The pictures go beside OUT.md (grid-kept-picture.png, grid-painter.png).
set -euo pipefail
bin=$(realpath "$1") out=$2 seconds=$3 rounds=${4:-3}
docs=$(dirname "$out")
work=$(mktemp -d)
xvfb_pid= bench_pid=
cleanup() {
  if [ -n "$bench_pid" ]; then kill "$bench_pid" 2>/dev/null || true; wait "$bench_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
for tool in Xvfb import compare xdotool; do
  command -v "$tool" >/dev/null || { echo "redraw-window.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

# An X server of our own; -displayfd tells its number once it is ready. Its
# CPU time is read from /proc by e2e_bench: it is ours, so ours to read.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 -u "$display_fd" display_number
exec {display_fd}>&-
export DISPLAY=:$display_number QT_QPA_PLATFORM=xcb

# The window a few seconds into a run at 20 blocks/s, with each drawing.
shot() {  # RATE FILE
  "$bin/e2e_bench" --seconds=8 --rates="$1" >"$work/shot.log" 2>&1 &
  bench_pid=$!
  local id=
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name '^Zav Testbed$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "redraw-window.sh: the window did not appear" >&2; cat "$work/shot.log" >&2; exit 1; }
  sleep 4
  import -window "$id" "$2"
  wait "$bench_pid"
  bench_pid=
}
echo "== Pictures of the window at 20 blocks/s, each drawing"
shot 20 "$docs/grid-kept-picture.png"
shot 20+painter "$docs/grid-painter.png"
# Values move between the two moments, so the pixels that differ should lie
# in the value cells only: their count, and the box around them.
differing=$(compare -metric AE "$docs/grid-kept-picture.png" "$docs/grid-painter.png" "$work/diff.png" 2>&1 || true)
diff_box=$(convert "$docs/grid-kept-picture.png" "$docs/grid-painter.png" -compose difference -composite \
  -threshold 0 -format '%@' info: 2>/dev/null || echo unknown)
picture_size=$(identify -format '%wx%h' "$docs/grid-kept-picture.png")

# Alternating, so that a busy spell of the machine falls on both drawings;
# the order within a round turns over from one round to the next.
rates=
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then rates+="20,20+painter,max,max+painter,"; else rates+="20+painter,20,max+painter,max,"; fi
done
rates=${rates%,}
command="e2e_bench --seconds=$seconds --rates=$rates --server-pid=XVFB_PID"
echo "== The two drawings under Xvfb ($rounds rounds of $seconds s each)"
"$bin/e2e_bench" --seconds="$seconds" --rates="$rates" --server-pid="$xvfb_pid" \
  --table="$work/table.md" --runs="$work/runs.tsv"

# Per round, the new drawing's window + X server CPU over the old's, and
# flat out each drawing's blocks/s over the floor measured around it; the
# medians over the rounds judge the goals.
summary=$(python3 - "$work/runs.tsv" <<'PY'
import statistics, sys
runs = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
rounds, current = [], {}
for rate, blocks, cpu, server, floor in runs:
    current[rate] = (float(blocks), float(cpu), float(server), float(floor))
    if len(current) == 4:
        rounds.append(current)
        current = {}
rows, ratios, new_floor, old_floor = [], [], [], []
for i, r in enumerate(rounds, 1):
    new, old = r["20"], r["20+painter"]
    ratio = (new[1] + new[2]) / (old[1] + old[2])
    ratios.append(ratio)
    nf, of = r["max"][0] / r["max"][3], r["max+painter"][0] / r["max+painter"][3]
    new_floor.append(nf)
    old_floor.append(of)
    rows.append(f"| {i} | {new[1]:.1f} + {new[2]:.1f} = {new[1] + new[2]:.1f} | {old[1]:.1f} + {old[2]:.1f} = {old[1] + old[2]:.1f} "
                f"| {ratio:.2f} | {r['max'][0]:.0f} / {r['max'][3]:.0f} = {nf:.2f} | {r['max+painter'][0]:.0f} / {r['max+painter'][3]:.0f} = {of:.2f} |")
q, nf, of = statistics.median(ratios), statistics.median(new_floor), statistics.median(old_floor)
print(f"At 20 blocks/s the kept picture costs, window + X server, per round: {', '.join(f'{x:.2f}' for x in ratios)} "
      f"of the painter's; median **{q:.2f}** (goal ≤ 0.40: {'met' if q <= 0.4 else 'NOT met'}).\n")
print(f"Flat out the kept picture delivers, per round: {', '.join(f'{x:.2f}' for x in new_floor)} of the no-window floor; "
      f"median **{nf:.2f}** (goal ≥ 0.85: {'met' if nf >= 0.85 else 'NOT met'}). The painter's drawing: "
      f"{', '.join(f'{x:.2f}' for x in old_floor)}; median **{of:.2f}**.\n")
print("| Round | 20/s kept picture: window + X server (% of one core) | 20/s painter: window + X server | Ratio "
      "| Flat out kept picture: blocks/s / floor | Flat out painter: blocks/s / floor |")
print("|---:|---:|---:|---:|---:|---:|")
print("\n".join(rows))
PY
)

{
  cat <<EOT
# The grids' two drawings in the real window

Measured by \`./bench.sh\` (\`bench/redraw-window.sh\`, program \`e2e_bench\`)
on $(date -u +%Y-%m-%d) (UTC), $(nproc) processors, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'):
$rounds rounds of $seconds s per run, as

    $command

on an Xvfb of the script's own (1280x1024x24, \`-noreset\`).

The real window (Qt, xcb) on the simulated library. "Kept picture" is the
program as it is: each grid keeps its picture and a redraw draws only the
cells whose text or colours changed, straight into the image, and paints
only their strips on the window. "Painter" is the drawing before it
(\`ZAV_GRID_DRAWING=painter\` while the run's window is made): every cell
through QPainter at every paint. Each round runs both at 20 blocks/s and
both flat out, the order turned over from one round to the next. CPU is
user and system time per second of wall time over the run, of the window's
whole process (the simulated library's thread included) and of the X
server (its \`utime\` + \`stime\` from \`/proc/PID/stat\` before and after the
run). Flat out, blocks/s are those the library delivered to the window;
the floor is the same source into the same delivery routine with no window,
measured just before and just after that run and averaged.

Goals: at 20 blocks/s the kept picture's window + X server CPU at most 0.4
of the painter's (median of the rounds' ratios); flat out the kept picture
delivers at least 0.85 of the floor.

$summary

## The window with each drawing

![The kept picture](grid-kept-picture.png) ![The painter](grid-painter.png)

\`grid-kept-picture.png\` (kept picture) and \`grid-painter.png\` (painter):
the window ($picture_size) 4 s into a run at 20 blocks/s. Values move between the two moments; \`compare -metric AE\` counts
$differing differing pixels, all inside the box $diff_box (width x height + left + top) around
them.

## All runs

EOT
  cat "$work/table.md"
} >"$out"
echo "== Written to $out"
