#!/usr/bin/env bash
# The console check end to end on the simulated library beside it: a live
# check that passes, one that fails, a check recorded at once and then
# checked from its recording in both formats (the same numbers, to the
# bit), an interrupted one, and each exit status.
#   console_check_test.sh EXAMPLES_FOLDER [EMULATOR...] ZAVCHECK
# (absolute paths; for ZavCheck.exe the emulator is Wine's runner with its
# prefix, and the signal case, which is the Linux program's, is left out).
set -u
examples=$(realpath "$1")
shift
run=("$@")
emulated=$(($# > 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_status STATUS PATTERN -- ARGS...: PATTERN in stdout or stderr.
expect_status() {
  local want=$1 pattern=$2; shift 3
  "${run[@]}" "$@" >out.tmp 2>err.tmp
  local got=$?
  # A Windows program's text lines end in CR LF.
  tr -d '\r' <out.tmp >out.txt
  tr -d '\r' <err.tmp >err.txt
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat out.txt err.txt)"
  grep -q -- "$pattern" out.txt err.txt || fail "$*: no '$pattern' in: $(cat out.txt err.txt)"
}
# The statistics columns of a report's .csv (the verdict and broken rules
# left out) and the stream's figures of its .json.
numbers() { cut -d, -f1,3-11 "$1.csv"; sed -n 's/^  "stream": {"verdict": "[a-z]*", \(.*\), "broken".*/\1/p' "$1.json"; }

expect_status 0 "Usage: zavcheck" -- --help
expect_status 0 "zavcheck 1" -- --version
expect_status 2 "unknown option" -- --fast
expect_status 2 "needs a value" -- --limits
expect_status 2 "positive number" -- --seconds 0
expect_status 2 "must end in .csv or .npy" -- --record run.txt
expect_status 2 "are for a live check" -- --from run.npy --seconds 2
[ ! -e check.html ] || fail "a report after bad arguments"

# Limits that do not read: one line naming the file, the line and what is
# wrong, exit 2, no report, and the library never started (no delay).
printf 'rate 20\n' > Config.txt
printf '*,std,,1\n200,mean,,1\n' > Limits.csv
SECONDS=0
expect_status 2 "Limits.csv, line 2: channel 200 is outside 0..127" -- --seconds 6
[ "$SECONDS" -lt 4 ] || fail "the library ran on a limits file that does not read"
[ "$(wc -l < err.txt)" -eq 1 ] || fail "more than one line for a bad limits file: $(cat err.txt)"
[ ! -e check.html ] && [ ! -e check.csv ] && [ ! -e check.json ] || fail "a report after a bad limits file"
rm Limits.csv
expect_status 2 "Limits.csv: cannot be read" -- --seconds 1

# A mains frequency or a reference that is not one: one line, exit 2, no
# report, and nothing started (each row alone).
printf '{"channels": [{"channel": 0, "mean": 1, "std": 2}]}' > partial.json
python3 - <<'PY'
import json
channels = [{"channel": c, "mean": 1.5, "std": 0.5} for c in range(128)]
json.dump({"channels": channels}, open("good.json", "w"))
channels[7]["std"] = None
json.dump({"channels": channels}, open("nostd.json", "w"))
json.dump({"channels": channels[:5] + channels[:1] + channels[6:]}, open("twice.json", "w"))
PY
printf 'not json' > text.json
# A file past the bound (sparse: no disk).
truncate -s 17M huge.json
while IFS='|' read -r args pattern; do
  SECONDS=0
  # shellcheck disable=SC2086
  expect_status 2 "$pattern" -- --seconds 6 --limits builtin $args
  [ "$SECONDS" -lt 4 ] || fail "$args: the library ran"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$args: more than one line: $(cat err.txt)"
done <<'ROWS'
--mains 0|--mains takes the mains frequency
--mains -50|--mains takes the mains frequency
--mains 50Hz|--mains takes the mains frequency
--mains inf|--mains takes the mains frequency
--mains nan|--mains takes the mains frequency
--mains 1e9|--mains takes the mains frequency
--mains|needs a value
--reference missing.json|Cannot read the reference missing.json
--reference huge.json|huge.json: too large for a check's report
--reference text.json|text.json: not a check's report (not JSON)
--reference partial.json|partial.json: channel 1 is not there
--reference nostd.json|nostd.json: channel 7 has no std
--reference twice.json|twice.json: channel 0 is there twice
ROWS
# A device that never ends and a named pipe nobody writes (the Linux
# program's): refused, never read.
if [ "$emulated" -eq 0 ]; then
  mkfifo pipe.json
  for row in "/dev/zero|/dev/zero: not a file" "pipe.json|pipe.json: not a file"; do
    SECONDS=0
    expect_status 2 "${row#*|}" -- --seconds 6 --limits builtin --reference "${row%%|*}"
    [ "$SECONDS" -lt 4 ] || fail "${row%%|*}: the library ran, or the reference was waited on"
    [ "$(wc -l < err.txt)" -eq 1 ] || fail "${row%%|*}: more than one line: $(cat err.txt)"
  done
fi
[ ! -e check.html ] || fail "a report after a bad --mains or --reference"

# A device that passes: exit 0, PASS alone on stdout, the three files.
printf 'channels,statistic,min,max\n*,missing,,0\n*,std,0.1,30\nstream,rate,15,25\nstream,uncounted,,0\n' > pass.csv
expect_status 0 "PASS" -- --seconds 2 --limits pass.csv --report passed
[ "$(cat out.txt)" = PASS ] || fail "stdout holds more than the result: $(cat out.txt)"
grep -q "blocks/s" err.txt || fail "no progress on stderr"
for extension in html csv json; do [ -s "passed.$extension" ] || fail "no passed.$extension"; done
# The columns up to broken keep their places; newer ones come after them.
case "$(head -n 1 passed.csv)" in
  "channel,verdict,blocks,missing,infinite,mean,std,min,max,pp,stuck_s,broken,"*) ;;
  *) fail "report header: $(head -n 1 passed.csv)" ;;
esac
[ "$(grep -c ',pass,' passed.csv)" -eq 128 ] || fail "not every channel passed"

# The example limits on the example Config.txt: the open leads fail, and
# nothing else after a whole swing of channel 4. Recorded at once, and the
# recordings checked: the same numbers to the bit.
cp "$examples/Config.txt" "$examples/Limits.csv" .
for format in npy csv; do
  expect_status 1 "^FAIL" -- --seconds 10.5 --record "run.$format" --report "live-$format"
  [ "$(cut -d: -f1 out.txt | tr '\n' ' ')" = "FAIL channel 8 channel 10 channel 11 " ] ||
    fail "example check's result: $(cat out.txt)"
  grep -q "^channel 8: missing>0 (" out.txt || fail "channel 8's broken rule: $(cat out.txt)"
  expect_status 1 "^FAIL" -- --from "run.$format" --report "from-$format"
  numbers "live-$format" > live.txt
  numbers "from-$format" > from.txt
  [ "$(wc -l < live.txt)" -eq 130 ] || fail "$format: report numbers missing"
  cmp -s live.txt from.txt || fail "$format: live and recorded statistics differ: $(diff live.txt from.txt | head -5)"
  grep -q '"source": "run.'"$format"'"' "from-$format.json" || fail "$format: the source is not named"
done

# What a recording's .json says, believed only as far as it can be. The
# recording above passes rules on what its open leads do not touch.
printf '*,infinite,,0\nstream,gap_s,,1\n' > infinite.csv
expect_status 0 "^PASS" -- --from run.csv --limits infinite.csv --report same
# Re-saved by Python (keys sorted, indented, anything beyond ASCII escaped,
# such as U+2028): the same recording, the same numbers.
cp run.csv resaved.csv
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); d["ended_by"] += "\u2028"; json.dump(d, open(sys.argv[2], "w"), indent=4, sort_keys=True)' run.csv.json resaved.csv.json
grep -q '\\u2028' resaved.csv.json || fail "python did not escape U+2028: $(grep ended_by resaved.csv.json)"
expect_status 1 "^FAIL" -- --from resaved.csv --report from-resaved
numbers from-resaved > resaved.txt
numbers from-csv > from.txt
cmp -s resaved.txt from.txt || fail "re-saved .json: other numbers: $(diff from.txt resaved.txt | head -5)"
# A .json that lies is refused, naming what it says.
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); d["channels"] = 64; json.dump(d, open(sys.argv[2], "w"))' run.csv.json lying.csv.json
cp run.csv lying.csv
expect_status 4 "channels is 64; a recording has 128" -- --from lying.csv --limits infinite.csv --report lying-check
# Repaired: what the repair cannot know (null) is unknown, and a rule on it
# breaks as one without a value does, saying why; everything else is judged.
cp run.csv repaired.csv
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); d.update(blocks_dropped=None, blocks_short=None, ended_by="repaired"); json.dump(d, open(sys.argv[2], "w"))' run.csv.json repaired.csv.json
expect_status 0 "^PASS" -- --from repaired.csv --limits infinite.csv --report repaired-check
grep -q '"unknown": {"short": "the recording was repaired", "uncounted": "the recording was repaired"}' repaired-check.json ||
  fail "repaired: the report does not say why: $(grep unknown repaired.json)"
printf '*,infinite,,0\nstream,uncounted,,0\n' > uncounted.csv
expect_status 1 "^stream: uncounted=none (unknown: the recording was repaired)" -- --from repaired.csv --limits uncounted.csv --report repaired-check
grep -q "uncounted=none (measured unknown: the recording was repaired" repaired-check.html || fail "repaired: the page does not say why"
# Rows that do not add up: cut from the end, or from the middle (a gap in
# the block numbers, counted once although the .json's count is short too).
rows=$(($(wc -l < run.csv) - 1))
head -n -5 run.csv > cut.csv
cp run.csv.json cut.csv.json
expect_status 1 "^stream: 5 blocks uncounted" -- --from cut.csv --limits infinite.csv --report cut-check
grep -q "5 blocks are not in its rows ($((rows - 5)) rows; its .json says $rows written and 0 dropped" err.txt ||
  fail "cut: not said why: $(cat err.txt)"
sed '10,12d' run.csv > gap.csv
cp run.csv.json gap.csv.json
expect_status 1 "^stream: 3 blocks uncounted" -- --from gap.csv --limits infinite.csv --report gap-check
# Nothing to judge: no rule, or no block (a recording of no rows, a device
# that delivered none); each fails, saying what was missing.
printf '# the rules are still to be written\nchannels,statistic,min,max\n' > norule.csv
expect_status 1 "^nothing to judge: the limits file has no rule" -- --from run.csv --limits norule.csv --report norule-check
grep -q '"missing": "nothing to judge: the limits file has no rule"' norule-check.json || fail "no rule: not in the report"
head -n 1 run.csv > norows.csv
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); d.update(blocks_written=0, blocks_dropped=0, blocks_short=0); json.dump(d, open(sys.argv[2], "w"))' run.csv.json norows.csv.json
expect_status 1 "^nothing to judge: no block was checked" -- --from norows.csv --limits infinite.csv --report norows-check
printf 'rate 0.01\n' > slow.txt
expect_status 1 "^nothing to judge: no block was checked" -- --seconds 1 --config slow.txt --limits infinite.csv --report noblock
grep -q '"missing": "nothing to judge: no block was checked"' noblock.json || fail "no block: not in the report"
# An unfinished recording: said so, with the command that completes it.
expect_status 4 "zavrecord --repair run.csv.partial" -- --from run.csv.partial --limits infinite.csv
# A configuration whose text is not kept is still named, live and from its
# recording.
{ echo 'rate 20'; for i in $(seq 2000); do echo "# a long comment line to pass 64 KiB: $i ....................."; done; } > big.txt
expect_status 0 "^PASS" -- --seconds 1 --config big.txt --limits infinite.csv --record big.csv --report big-live
size=$(stat -c %s big.txt)
sha=$(sha256sum big.txt | cut -d' ' -f1)
for report in big-live big-from; do
  [ "$report" = big-live ] || expect_status 0 "^PASS" -- --from big.csv --limits infinite.csv --report big-from
  grep -q "\"config_size\": $size," "$report.json" || fail "$report: no config_size $size"
  grep -q "\"config_sha256\": \"$sha\"" "$report.json" || fail "$report: no config_sha256"
  grep -q "$size bytes, SHA-256 $sha" "$report.html" || fail "$report: the page does not name the configuration"
done
# A verdict that cannot be written to stdout is a file error, said on stderr.
if [ "$emulated" -eq 0 ]; then
  "${run[@]}" --from run.csv --limits infinite.csv --report full >/dev/full 2>err.txt
  status=$?
  [ "$status" -eq 4 ] || fail "stdout full: exit $status, not 4"
  grep -q "Cannot write the result to stdout: No space left on device" err.txt || fail "stdout full: $(cat err.txt)"
fi

# A report (or a recording) whose files would replace one of the check's
# inputs or the results store is refused with one line, exit 2, before the library starts, and
# the input stays as it was: by each kind of input, by name and as the same
# file under another name (a hard link).
cp pass.csv exact.csv
printf 'rate 20\n' > setup.csv
ln pass.csv hard.csv 2>/dev/null || cp pass.csv hard.csv
overwrites=(
  "would replace the recording checked|--from run.csv --limits pass.csv --report run"
  "would replace the .json of the recording checked|--from run.npy --limits pass.csv --report run.npy"
  "would replace the limits file|--limits exact.csv --report exact"
  "would replace the limits file|--limits pass.csv --seconds 6 --report hard"
  "would replace the configuration file|--config setup.csv --limits pass.csv --seconds 6 --report setup"
  "would replace the recording made|--seconds 6 --limits pass.csv --record check.csv"
  "would replace the recording made|--seconds 6 --limits pass.csv --record new.npy --report new.npy"
  "--record exact.csv would replace the limits file|--seconds 6 --limits exact.csv --record exact.csv --force"
)
# The results store too, where it is a file (the Windows programs keep
# report files in a folder).
printf 'a store\n' > store.csv
printf 'a store\n' > store.json
if [ "$emulated" -eq 0 ]; then
  overwrites+=(
    "would replace the results store|--limits pass.csv --seconds 6 --report store --results store.csv"
    "would replace the results store|--from run.npy --limits pass.csv --report store --results store.json"
    "--record store.csv would replace the results store|--seconds 6 --limits pass.csv --record store.csv --force --results store.csv"
  )
fi
for row in "${overwrites[@]}"; do
  said=${row%%|*}
  read -r -a options <<< "${row#*|}"
  sums=$(cat run.csv run.npy.json exact.csv pass.csv setup.csv store.csv store.json | cksum)
  SECONDS=0
  expect_status 2 "$said" -- "${options[@]}"
  [ "$SECONDS" -lt 4 ] || fail "${options[*]}: the library ran"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "${options[*]}: more than one line: $(cat err.txt)"
  [ "$(cat run.csv run.npy.json exact.csv pass.csv setup.csv store.csv store.json | cksum)" = "$sums" ] || fail "${options[*]}: an input changed"
  [ ! -e check.csv ] && [ ! -e new.npy ] && [ ! -e new.npy.json ] || fail "${options[*]}: a file was made"
done
[ "$(head -c 8 run.csv)" = "block,t_" ] || fail "run.csv is no longer the recording"

# A recording's name in use is refused before the library starts, and
# recorded over with --force.
SECONDS=0
expect_status 4 "choose another name, or --force" -- --seconds 6 --limits pass.csv --record run.npy --report reused
[ "$SECONDS" -lt 4 ] || fail "the library ran for a recording's name in use"
[ ! -e reused.html ] || fail "a report after a recording's name in use"
expect_status 1 "^FAIL" -- --seconds 1 --limits pass.csv --record run.npy --force --report reused
grep -q '"ended_by": "seconds elapsed"' run.npy.json || fail "--force: run.npy not recorded over"
expect_status 2 "are for a live check" -- --from run.npy --force

# Interrupted: the report is written, and the check fails.
if [ "$emulated" -eq 0 ]; then
  "${run[@]}" --seconds 30 --limits pass.csv --report stopped >out.txt 2>err.txt &
  pid=$!
  sleep 1.5
  kill -s TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 1 ] || fail "interrupted: exit $status"
  grep -q "check interrupted" out.txt || fail "interrupted: $(cat out.txt)"
  grep -q '"ended_by": "interrupted"' stopped.json || fail "interrupted: not in the report"
fi

# The built-in rules on a faulty device: a solder bridge between 20 and 21
# and a 50 Hz hum on 30 fail exactly those three, and nothing else; at the
# host's 20 blocks/s the mains rule is left out, and said to be.
printf 'rate 1000\nshort 20 21\nhum 30 3 50\n' > faulty.txt
expect_status 1 "^FAIL" -- --seconds 4 --limits builtin --config faulty.txt --report faulty
[ "$(grep -c '^channel' out.txt)" -eq 3 ] || fail "built-in rules: not three channels failing: $(cat out.txt)"
grep -q "^channel 20: bridge<0.05 (0)" out.txt || fail "built-in rules: 20 not bridged: $(cat out.txt)"
grep -q "^channel 21: bridge<0.05 (0)" out.txt || fail "built-in rules: 21 not bridged: $(cat out.txt)"
grep -q "^channel 30: mains_z>5" out.txt || fail "built-in rules: no hum on 30: $(cat out.txt)"
printf 'rate 20\n' > slow.txt
expect_status 0 "^PASS" -- --seconds 2 --limits builtin --config slow.txt --report slow
grep -Eq "\(mains_z\) left out: the rate, (19|20)[.0-9]* blocks/s, is below twice the mains frequency, 50 Hz" out.txt ||
  fail "built-in rules at 20 blocks/s: $(cat out.txt)"

# A library status: a Config.txt the library refuses (exit 3, no report).
printf 'rate 20\nbogus line\n' > bad.txt
expect_status 3 "Error 10000002" -- --config bad.txt --limits pass.csv --report refused
[ ! -e refused.html ] || fail "a report after the library refused to start"

# File errors: exit 4.
expect_status 4 "Cannot open file" -- --config missing.txt --limits pass.csv
expect_status 4 "missing.npy" -- --from missing.npy --limits pass.csv
expect_status 4 "no folder for the report" -- --seconds 1 --limits pass.csv --report nowhere/check
printf 'block,t_s\n' > short.csv
printf '{}' > short.csv.json
expect_status 4 "short.csv" -- --from short.csv --limits pass.csv

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
