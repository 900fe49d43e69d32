#!/usr/bin/env bash
# Installs what is missing, builds the release program with its benchmarks
# (bench preset), runs them all and writes docs/performance.md.
#
#   ./bench.sh [--seconds=N] [--repetitions=N] [--build-dir=DIR] [--out=FILE]
#              [--before=E2E_BENCH]
#
#   --seconds      run time of the end-to-end bench per delivery rate (10)
#   --repetitions  repetitions of each micro benchmark; medians are shown (5)
#   --build-dir    build there (Release, benchmarks on) instead of the
#                  bench preset's build/bench
#   --out          where the report goes (docs/performance.md)
#   --before       an e2e_bench built from an earlier commit, run in the same
#                  way for the "before" rates of the plot (kept in
#                  docs/rates-before.tsv for later runs without it)
set -euo pipefail
cd "$(dirname "$0")"

seconds=10
repetitions=5
build_dir=
before_bench=
out=docs/performance.md
for arg in "$@"; do
  case "$arg" in
    --seconds=*) seconds=${arg#*=} ;;
    --repetitions=*) repetitions=${arg#*=} ;;
    --build-dir=*) build_dir=${arg#*=} ;;
    --out=*) out=${arg#*=} ;;
    --before=*) before_bench=$(realpath "${arg#*=}") ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "Unknown option: $arg (try --help)" >&2; exit 1 ;;
  esac
done

# The tree as measured, taken before this script writes its own outputs.
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi

. scripts/setup.sh
zav_install_bench

if [ -z "$build_dir" ]; then
  cmake --preset bench >/dev/null
  build_dir=build/bench
  cmake --build --preset bench --target micro_bench e2e_bench record_bench -j 2
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target micro_bench e2e_bench record_bench -j 2
fi
bin=$build_dir/bin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

echo "== Micro benchmarks ($repetitions repetitions each)"
"$bin/micro_bench" \
  --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$work/micro.json" --benchmark_out_format=json \
  --table="$work/micro.md"

# Rates asked of the simulated library, then flat out from it and from
# ready-made blocks.
rates=20,100,1000,3000,10000,30000,100000,max,ready-made
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== End to end ($seconds s per rate)"
"$bin/e2e_bench" --seconds="$seconds" --rates="$rates" --table="$work/e2e.md" --data="$work/rates.tsv"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

docs=$(dirname "$out")
mkdir -p "$docs"
before_note=
if [ -n "$before_bench" ]; then
  echo "== End to end, before ($before_bench)"
  # Its table: the rate asked and blocks/s delivered are the first columns.
  "$before_bench" --seconds="$seconds" --rates="${rates%,ready-made}" --table="$work/before.md"
  awk -F'|' '/^\| [0-9f]/ { rate = $2; gsub(/ /, "", rate); if (rate == "flatout") rate = "max";
                             got = $3; gsub(/ /, "", got); if (got ~ /^[0-9.]+$/) print rate "\t" got }' \
    "$work/before.md" \
    >"$docs/rates-before.tsv"
  before_note="measured in this run by $(basename "$before_bench") built from an earlier commit"
elif [ -f "$docs/rates-before.tsv" ]; then
  before_note="kept in rates-before.tsv from an earlier run"
fi
cp "$work/rates.tsv" "$docs/rates.tsv"
plot_series=("after=$docs/rates.tsv")
[ -f "$docs/rates-before.tsv" ] && plot_series=("before=$docs/rates-before.tsv" "${plot_series[@]}")
# Debian's own Python, which has the matplotlib that setup installs.
/usr/bin/python3 scripts/plot_rates.py "$docs/rates.png" "${plot_series[@]}"

cpu_model=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -n 1)

{
  cat <<EOF
# Performance

Measured by \`./bench.sh\` on $(date -u +%Y-%m-%d) (UTC), commit $commit.

Machine: $(nproc) processors, $cpu_model, $memory of memory, Linux $(uname -r);
$compiler, Qt $qt_version, Release build. The machine is shared with other
work, so single timings wander by tens of percent from one run to the next;
the ratios below are what to compare. Load average (1, 5, 15 minutes) before
the end-to-end run: $load_before; after it: $load_after.

## How to read it

Every figure stands beside a floor measured in the same run: the least work
that could produce the same result. The ratio figure / floor is what the
goals are stated in; it holds much better than either time from one run to
the next. Times are medians of $repetitions repetitions of each benchmark, run
in random interleaved order so that a busy spell of the machine does not fall
on one side of a pair only. "Ratio (wall)" uses elapsed time, "Ratio (CPU)"
the benchmark thread's CPU time.

- **DataCallback**: one block of 128 doubles through the delivery routine,
  with the delivery gate open on a sink that only counts. The plain figure
  never calls \`BeginRefresh\`, so one refresh stays pending and the routine
  posts nothing, as while blocks come faster than the window draws; "every
  block posts" calls \`BeginRefresh\` before each block, so every block posts,
  as at 20 blocks a second. The reader variant runs a thread that takes
  \`DataMutex\` and reads the whole table 60 times a second. Floor: 128
  uncontended take/release pairs of \`DataMutex\` and a 1 KiB copy. A second
  thread exists throughout, as in the program, because the C library takes
  cheaper lock paths in a process with one thread.
- **Full redraw**: \`ResultPaintPaint\` through \`TQtCanvas\` onto an offscreen
  560 x 544 image (the design size, in the window's backing-store format),
  every cell holding a value. "Steady values" draws the same table each time.
  "Values changing as in a run" folds the next block of the simulated
  library's default signals (20 blocks a second) into the table before each
  redraw, so the latest values and averages move as they do on screen; the
  canvas lives on between redraws, as the window's does. Floor: the same 512
  texts already formatted, measured, placed and shaped (QStaticText), drawn
  over their cell fills with nothing else; the benchmark checks that the
  floor puts exactly the same pixels on the image as the program does.
- **FormatReading**: the number text for one value, beside \`std::to_chars\`
  (shortest round-trip form) of the same value; live values are the ones the
  grid shows during a run, the other set spans 1E-3 to 1E22 including the
  scientific form.
- **Full redraw, variants**: the same redraws with parts of the canvas
  taken away, to show what each part buys: "no shaped text kept" shapes
  every text where it is drawn; "every text shaped" keeps shaped texts but
  sets no number from per-character glyphs; "previous canvas" is the canvas
  as it was before the redraws were paced (kept in bench/GlyphQtCanvas.* only
  to be measured).
- **End to end**: the real window (\`TMainForm\`, offscreen platform) on the
  simulated library, Run ticked, each rate for $seconds s (set with a
  \`rate\` line in a Config.txt in a temporary working folder), each with a
  window of its own. "Flat out (simulated library)" is \`rate max\`; "flat
  out (ready-made blocks)" hands ready-made blocks to the program back to
  back from a thread of the bench, none dropped, so that the program alone
  sets the pace. The library is reached through a shim that timestamps each
  block before the program's \`DataCallback\` gets it. The bench times every
  redraw of the grid (the paint box's paint event, which the window's own
  refresh sends). Latency of a block is the end of the first redraw that
  started after the block was folded in, minus its delivery time. CPU is the
  whole process's user and system time per second of wall time (100% = one
  core), and the delivering thread's own. RSS is VmRSS when the run began
  and ended. Input: a key posted to the window every 100 ms from another
  thread, timed until the window handles it. Floors: the screen's frame
  (\`QScreen::refreshRate\`, 60 Hz when unknown); one redraw is that rate's
  median redraw; the floor of a flat-out rate is the same source into the
  same \`DataCallback\` with no window at all, measured just before and just
  after that rate and averaged.

## Notes

- Redraws are paced to the screen (\`display/RefreshPacer.*\`): a refresh
  notification that comes less than a frame after the last redraw began
  waits for the next frame boundary, and deliveries meanwhile post nothing
  (one refresh stays pending). The redraw still holds \`DataMutex\` while it
  draws, so a delivery that arrives during a redraw waits for it; that is
  the "one redraw" in the latency goal. At 20 blocks a second every
  notification comes a whole frame after the last redraw and is drawn at
  once.
- The canvas keeps what the goals need. Number texts are set from glyphs
  laid out once per character, wherever the font provably gives the same
  glyphs and positions as shaping the whole text (checked for every pair of
  those characters when the font is set; a pair that kerns, such as "11" in
  the window's font, keeps its texts on the shaped path): without it a
  redraw of changing values shapes most of its texts anew ("every text
  shaped" below), several times its floor. Other texts (the channel
  numbers, kerned values) are shaped once with QStaticText and kept in one
  map of two generations (4096 texts each): without it even steady values
  are shaped at every redraw ("no shaped text kept"). The open-addressed
  table, its clock sweep, the width memo and the last-text shortcut of the
  previous canvas are gone; "previous canvas" shows what they were worth.
  The pixels are those of shaped text either way
  (tests/gui/CanvasPixelTest.cpp).
- The latency bound (one frame plus one redraw) is what a block meets at
  worst when the frame timer is on time: it arrives just as a redraw takes
  \`DataMutex\`, waits for that redraw, then for the next frame boundary
  and the redraw there. A window thread that wakes late, because the
  machine's two cores are busy with other work (see the load average
  above), adds its lateness on top, and p99 then misses the bound by about
  that much.
- Blocks/s delivered below the rate asked at the highest rates comes from
  the simulated library itself, which computes every block (see its
  flat-out floor) and drops blocks it could not deliver within a second of
  their time; the delivering thread's CPU share shows whether it was starved
  by other work on the machine.

## Micro benchmarks

EOF
  cat "$work/micro.md"
  cat <<EOF

## End to end

EOF
  cat "$work/e2e.md"
  cat <<EOF

## Delivered against asked

![Blocks delivered against blocks asked per second](rates.png)

After: this run (rates.tsv).${before_note:+ Before: the program before its
redraws were paced, $before_note.}

EOF
  if [ -f "$docs/rates-before.tsv" ]; then
    echo "| Rate asked (blocks/s) | Delivered before | Delivered after |"
    echo "|---|---:|---:|"
    awk -F'\t' 'NR == FNR { before[$1] = $2; next }
                { label = $1 == "max" ? "flat out (simulated library)" : $1 == "ready-made" ? "flat out (ready-made blocks)" : $1;
                  printf "| %s | %s | %s |\n", label, ($1 in before ? before[$1] : "—"), $2 }' \
      "$docs/rates-before.tsv" "$docs/rates.tsv"
  fi
} >"$out"

echo "== Written to $out"

bench/recording.sh "$bin" "$docs/recording-performance.md" "$seconds"
