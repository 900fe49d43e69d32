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
  cmake --build --preset bench --target micro_bench e2e_bench record_bench results_history_tool results_store_bench postgres_test_server zavrecord zavcheck Zav -j 2
else
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=ON >/dev/null
  cmake --build "$build_dir" --target micro_bench e2e_bench record_bench results_history_tool results_store_bench postgres_test_server zavrecord zavcheck Zav -j 2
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
  # The prose around the figures, with this run's particulars filled in.
  DATE=$(date -u +%Y-%m-%d) COMMIT=$commit PROCESSORS=$(nproc) CPU=$cpu_model MEMORY=$memory \
  KERNEL=$(uname -r) COMPILER=$compiler QT=$qt_version LOAD_BEFORE=$load_before LOAD_AFTER=$load_after \
  REPETITIONS=$repetitions SECONDS_PER_RATE=$seconds \
    /usr/bin/python3 -c 'import os, re, sys
names = {"SECONDS": "SECONDS_PER_RATE"}
print(re.sub(r"@([A-Z_]+)@", lambda m: os.environ[names.get(m.group(1), m.group(1))], open(sys.argv[1]).read()), end="")' \
    bench/performance.md.in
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
bench/check.sh "$bin" "$docs/check-performance.md" "$seconds"
bench/check-window.sh "$bin" "$docs/check-window-performance.md" "$seconds"
bench/redraw-window.sh "$bin" "$docs/redraw-window-performance.md" "$seconds"
bench/results.sh "$bin" "$docs/results-performance.md"
bench/results-store.sh "$bin" "$docs/results-store-performance.md"
