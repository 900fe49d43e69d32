#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset, clang) and runs each one for
# FUZZ_SECONDS seconds (default 60), all side by side, starting from the seeds in corpus/<target>.
# New inputs go to build/fuzz/corpus/<target>, a failing input to
# build/fuzz/artifacts/. Exits non-zero when any target finds a failure.
#
#   tests/fuzz/run.sh                       all targets, 60 s each
#   FUZZ_SECONDS=600 tests/fuzz/run.sh fuzz_delivery
#   build/fuzz/bin/fuzz_delivery build/fuzz/artifacts/fuzz_delivery-crash-...   replays one input
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/setup.sh
zav_install_fuzz

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_strtofloat fuzz_formatreading fuzz_configtext fuzz_delivery fuzz_recordingreader fuzz_limits)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

# Every seed first, once each: a seed that fails is a plain test failure.
ctest --preset fuzz -R "^FuzzSeeds\.($(IFS='|'; echo "${targets[*]}"))\$"

# Longest input worth trying, per target.
declare -A max_len=(
  [fuzz_strtofloat]=2048     # past the 800 significant digits the conversion keeps
  [fuzz_formatreading]=8     # one double
  [fuzz_configtext]=4096
  [fuzz_delivery]=4096       # several whole blocks of 128 doubles
  [fuzz_recordingreader]=4096  # a .npy header and three rows, or a .csv header and rows
  [fuzz_limits]=2048         # a limits file of some dozens of rules
)

out=build/fuzz
mkdir -p "$out/artifacts" "$out/logs"
# The targets run side by side, each for its full time.
declare -A pids
for target in "${targets[@]}"; do
  echo "=== $target: $seconds s"
  mkdir -p "$out/corpus/$target"
  "$out/bin/$target" \
    -max_total_time="$seconds" -timeout=30 -max_len="${max_len[$target]:-4096}" \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
    "$out/corpus/$target" "tests/fuzz/corpus/$target" >"$out/logs/$target.log" 2>&1 &
  pids[$target]=$!
done

summary=()
failed=0
for target in "${targets[@]}"; do
  log="$out/logs/$target.log"
  status=0
  wait "${pids[$target]}" || status=$?
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9a-zA-Z]*\).*/\1/p' <<<"$done_line")
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "FAILED ($status): $target; last lines of $log:"
    tail -40 "$log"
    summary+=("$(printf '%-20s FAILED, see %s' "$target" "$log")")
  else
    summary+=("$(printf '%-20s %10s runs  cov %5s  ft %6s  corpus %s' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
  fi
done

echo "=== fuzzing, $seconds s per target, side by side"
printf '%s\n' "${summary[@]}"
fails=0
for line in "${summary[@]}"; do [[ $line == *FAILED* ]] && fails=$((fails + 1)); done
echo "fuzz: $(( ${#summary[@]} - fails )) passed, $fails failed"
exit $failed
