#!/usr/bin/env bash
# The console check flat out beside the console recorder flat out: the
# blocks a second the simulated library delivers to each (rate max), in
# alternating runs of the two programs, written to their own report; run by
# ./bench.sh after its own, or by hand on a bench build:
#   bench/check.sh BIN_DIR OUT.md SECONDS [ROUNDS]
set -euo pipefail
bin=$(realpath "$1") out=$2 seconds=$3 rounds=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'rate max\n' >"$work/Config.txt"
# Every channel bounded, so that the check judges all 128 as a line would.
printf 'channels,statistic,min,max\n*,missing,,0\n*,std,0,100\nstream,uncounted,,0\n' >"$work/Limits.csv"

# rate KIND: blocks a second delivered in one run, blocks delivered, and
# those not taken in; the delivered blocks are the program's own count of
# them (written and dropped for the recorder, checked and uncounted for the
# check), over its own run time.
rate() {
  (cd "$work" && rm -f run.npy run.npy.json check.*
   if [ "$1" = record ]; then
     "$bin/zavrecord" --out run.npy --seconds "$seconds" 2>/dev/null
   else
     "$bin/zavcheck" --seconds "$seconds" >/dev/null 2>&1 || [ $? -eq 1 ]
   fi
   python3 - "$1" <<'PY'
import datetime, json, sys
def utc(text): return datetime.datetime.fromisoformat(text.replace("Z", "+00:00"))
if sys.argv[1] == "record":
    j = json.load(open("run.npy.json"))
    blocks = j["blocks_written"] + j["blocks_dropped"]
    seconds = (utc(j["stopped_utc"]) - utc(j["started_utc"])).total_seconds()
    lost = j["blocks_dropped"]
else:
    j = json.load(open("check.json"))
    blocks = j["stream"]["blocks"] + j["stream"]["uncounted"]
    seconds = j["seconds"]
    lost = j["stream"]["uncounted"]
print(f"{blocks / seconds:.0f} {blocks} {lost}")
PY
  )
}

echo "== Check and recorder flat out ($rounds rounds of $seconds s each)"
rows=
record_rates=() check_rates=()
for round in $(seq "$rounds"); do
  read -r r rb rd < <(rate record)
  read -r c cb cu < <(rate check)
  record_rates+=("$r")
  check_rates+=("$c")
  rows+="| $round | $r | $rb | $rd | $c | $cb | $cu | $(python3 -c "print(f'{$c / $r:.2f}')") |"$'\n'
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
mr=$(median "${record_rates[@]}")
mc=$(median "${check_rates[@]}")
ratio=$(python3 -c "print(f'{$mc / $mr:.2f}')")
goal=$(python3 -c "print('met' if $mc / $mr >= 0.9 else 'NOT met')")
{
  cat <<EOF
# Check performance

Measured by \`./bench.sh\` (\`bench/check.sh\`) on $(date -u +%Y-%m-%d) (UTC),
$(nproc) processors, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//').

\`zavcheck\` and \`zavrecord\` flat out on the simulated library (\`rate max\`
in Config.txt), $seconds s each, in alternating runs in a temporary folder.
Delivered blocks a second are each program's own count of the blocks the
library delivered to it (the recorder: written and dropped, as its .json
says; the check: checked and uncounted, as its report's .json says) over its
own run time. The check judges all 128 channels and the stream; the
recorder writes .npy. The micro benchmark of \`DataCallback\` with a check
running is in performance.md, beside the routine's floor.

Goal: the check delivers at least 0.9 of what the recorder delivers.
Medians: recorder $mr blocks/s, check $mc blocks/s, ratio **$ratio** (goal $goal).

| round | zavrecord blocks/s | delivered | dropped | zavcheck blocks/s | delivered | uncounted | check / record |
|---|---|---|---|---|---|---|---|
EOF
  printf '%s' "$rows"
} >"$out"
echo "== Written to $out: ratio $ratio"
