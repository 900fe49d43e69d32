#!/usr/bin/env bash
# Installs what is missing, builds the release program with its benchmarks
# (bench preset), runs them all and writes docs/performance.md.
#
#   ./bench.sh [--seconds=N] [--repetitions=N] [--build-dir=DIR] [--out=FILE]
#
#   --seconds      run time of the end-to-end bench per delivery rate (20)
#   --repetitions  repetitions of each micro benchmark; medians are shown (5)
#   --build-dir    build there (Release, benchmarks on) instead of the
#                  bench preset's build/bench
#   --out          where the report goes (docs/performance.md)
set -euo pipefail
cd "$(dirname "$0")"

seconds=20
repetitions=5
build_dir=
out=docs/performance.md
for arg in "$@"; do
  case "$arg" in
    --seconds=*) seconds=${arg#*=} ;;
    --repetitions=*) repetitions=${arg#*=} ;;
    --build-dir=*) build_dir=${arg#*=} ;;
    --out=*) out=${arg#*=} ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "Unknown option: $arg (try --help)" >&2; exit 1 ;;
  esac
done

. scripts/setup.sh
zav_install_bench

if [ -z "$build_dir" ]; then
  cmake --preset bench >/dev/null
  build_dir=build/bench
  cmake --build --preset bench --target micro_bench e2e_bench -j 2
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target micro_bench e2e_bench -j 2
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

echo "== End to end ($seconds s per rate)"
"$bin/e2e_bench" --seconds="$seconds" --table="$work/e2e.md"

cpu_model=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
memory=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)
compiler=$(c++ --version | head -n 1)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi

mkdir -p "$(dirname "$out")"
{
  cat <<EOF
# Performance

Measured by \`./bench.sh\` on $(date -u +%Y-%m-%d) (UTC), commit $commit.

Machine: $(nproc) processors, $cpu_model, $memory of memory, Linux $(uname -r);
$compiler, Qt $qt_version, Release build. The machine is shared with other
work, so single timings wander by tens of percent from one run to the next;
the ratios below are what to compare.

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
- **End to end**: the real window (\`TMainForm\`, offscreen platform) on the
  simulated library, Run ticked, each rate for $seconds s (set with a
  \`rate\` line in a Config.txt in a temporary working folder; "max" is flat
  out). The library is reached through a shim that timestamps each block
  before the program's \`DataCallback\` gets it; the bench handles the
  refresh notification itself by calling the window's own handler between
  two timestamps. Latency of a block is the end of the first refresh that
  started after the block was folded in, minus its delivery time. CPU is the
  whole process's user and system time per second of wall time (100% = one
  core). RSS is VmRSS when Run was ticked and when the run ended. Input: a
  key posted to the window every 100 ms from another thread, timed until the
  window handles it.

## Notes

- Value texts come and go with every block. The canvas sets a text made of
  digits, separator, sign and exponent letters from glyphs laid out once per
  character, wherever the font provably gives the same glyphs and positions
  as shaping the whole text (checked for every pair of those characters when
  the font is set; a pair that kerns, such as "11" in the window's font,
  keeps its texts on the shaped path). Other texts are shaped once with
  QStaticText and kept (4096 of them); widths are remembered apart. The
  pixels are the same either way (tests/gui/CanvasPixelTest.cpp).
- At high rates the window redraws back to back and holds \`DataMutex\` for
  each whole redraw, by design; blocks are folded in between redraws, and
  the simulated library drops blocks it could not deliver within a second of
  their time. "Blocks/s delivered" below the rate asked shows that.

## Micro benchmarks

EOF
  cat "$work/micro.md"
  cat <<EOF

## End to end

EOF
  cat "$work/e2e.md"
} >"$out"

echo "== Written to $out"
