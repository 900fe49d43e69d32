#!/usr/bin/env bash
# The console recorder end to end on the simulated library beside it:
# arguments, a timed recording, an interrupted one, and each exit status.
#   console_recorder_test.sh ZAVRECORD
set -u
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# expect_status STATUS STDERR_PATTERN -- ARGS...
expect_status() {
  local want=$1 pattern=$2; shift 3
  "$program" "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat err.txt)"
  grep -q -- "$pattern" out.txt err.txt || fail "$*: no '$pattern' in: $(cat out.txt err.txt)"
}
json_field() { sed -n "s/^  \"$2\": \(.*\)/\1/p" "$1" | sed 's/,$//'; }

expect_status 0 "Usage: zavrecord" -- --help
expect_status 0 "zavrecord 1" -- --version
expect_status 2 "is needed" -- --seconds 1
expect_status 2 "must end in .csv or .npy" -- --out run.txt
expect_status 2 "positive number" -- --out run.csv --seconds -1
expect_status 2 "unknown option" -- --out run.csv --fast

# A timed recording at 500 blocks a second: every delivered block written,
# one row each, the file renamed and the .json complete.
printf 'rate 500\nblocksize 1040\n' > rate.txt
for format in csv npy; do
  expect_status 0 "0 dropped" -- --out "timed.$format" --seconds 2 --config rate.txt
  [ -f "timed.$format" ] && [ ! -e "timed.$format.partial" ] || fail "timed.$format not renamed"
  written=$(json_field "timed.$format.json" blocks_written)
  [ "$(json_field "timed.$format.json" ended_by)" = '"seconds elapsed"' ] || fail "$format ended_by"
  [ "$(json_field "timed.$format.json" blocks_dropped)" = 0 ] || fail "$format dropped blocks"
  [ "$(json_field "timed.$format.json" config_text)" = '"rate 500\nblocksize 1040\n"' ] || fail "$format config_text"
  [ "$written" -ge 800 ] && [ "$written" -le 1100 ] || fail "$format: $written blocks in 2 s at 500/s"
  if [ "$format" = csv ]; then
    rows=$(($(wc -l < timed.csv) - 1))
    [ "$(head -c 20 timed.csv)" = "block,t_s,ch0,ch1,ch" ] || fail "csv header"
    last=$(tail -n 1 timed.csv | cut -d, -f1)
    [ "$last" -eq $((written - 1)) ] || fail "last block index $last of $written"
  else
    rows=$(( ($(stat -c %s timed.npy) - 128) / 1040 ))
    head -c 128 timed.npy | grep -q "'shape': ($written, 130)" || fail "npy header"
  fi
  [ "$rows" -eq "$written" ] || fail "$format: $rows rows, $written written"
done

# Interrupted: SIGINT and SIGTERM complete the file too.
for signal in INT TERM; do
  "$program" --out "stopped-$signal.csv" --config rate.txt 2>err.txt &
  pid=$!
  sleep 1.5
  kill -s "$signal" "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "SIG$signal: exit $status"
  [ "$(json_field "stopped-$signal.csv.json" ended_by)" = '"interrupted"' ] || fail "SIG$signal ended_by"
  [ -f "stopped-$signal.csv" ] || fail "SIG$signal: file not renamed"
done

# A bad configuration line: the status as the window shows it, no start.
printf 'rate fast\n' > bad.txt
expect_status 3 "Error 1000" -- --out bad.csv --seconds 1 --config bad.txt
[ ! -e bad.csv ] && [ ! -e bad.csv.partial ] || fail "a recording was made without a start"
# File errors: a configuration that cannot be opened, a folder that is not one.
mkdir Config.txt.d
expect_status 4 "Cannot open file missing.txt" -- --out run.csv --seconds 1 --config missing.txt
touch plain
expect_status 4 "plain is not a folder" -- --out plain/run.csv --seconds 1

# Names in use: refused at once without --force, the old file as it was;
# with --force overwritten, the old .json gone with the old data.
for taken in taken.csv taken.csv.partial taken.csv.json; do
  rm -f taken.csv*
  echo "earlier run" > "$taken"
  expect_status 4 "$taken already exists in the current folder; choose another name, or --force" \
    -- --out taken.csv --seconds 1 --config rate.txt
  [ "$(cat "$taken")" = "earlier run" ] || fail "$taken was changed"
  [ "$(ls taken.csv* | wc -l)" -eq 1 ] || fail "files made beside $taken: $(ls taken.csv*)"
  expect_status 0 "0 dropped" -- --out taken.csv --seconds 1 --config rate.txt --force
  [ "$(head -c 5 taken.csv)" = "block" ] && [ ! -e taken.csv.partial ] || fail "--force over $taken"
done
# Two recorders given one name: the second is refused, the first records.
"$program" --out twice.npy --seconds 2 --config rate.txt 2>first.txt &
first=$!
sleep 0.5
expect_status 4 "twice.npy.partial already exists" -- --out twice.npy --seconds 1 --config rate.txt
wait "$first" || fail "the first recorder of twice.npy: $(cat first.txt)"
[ -f twice.npy ] && [ "$(( ($(stat -c %s twice.npy) - 128) % 1040 ))" -eq 0 ] || fail "twice.npy spoilt"
# Names that could only fail at the end fail before the library starts,
# naming the folder, never with a success text.
mkdir -p folder.csv
start=$(date +%s%N)
expect_status 4 "folder.csv: it is a folder" -- --out folder.csv --seconds 3 --config rate.txt --force
[ $(( ($(date +%s%N) - start) / 1000000 )) -lt 2000 ] || fail "a folder as --out failed only after the run"
expect_status 4 "missing does not exist" -- --out missing/run.csv --seconds 3
long=$(printf 'r%.0s' $(seq 251)).csv
expect_status 4 "the name is too long for the current folder" -- --out "$long" --seconds 3
grep -qi "success" err.txt && fail "a failure said success: $(cat err.txt)"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
