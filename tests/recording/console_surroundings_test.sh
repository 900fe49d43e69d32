#!/usr/bin/env bash
# The console recorder in surroundings that try to spoil its recording:
# each case runs the real program once and checks that the files are whole
# and the exit status tells the truth.
#   console_surroundings_test.sh ZAVRECORD CASE
set -u
program=$(realpath "$1")
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json_field() { sed -n "s/^  \"$2\": \(.*\)/\1/p" "$1" | sed 's/,$//'; }
printf 'rate 500\nblocksize 1040\n' > rate.txt

# complete_npy FILE: renamed, and its header, its size and its .json agree
# on the rows.
complete_npy() {
  local file=$1
  [ -f "$file" ] && [ ! -e "$file.partial" ] || { fail "$file not renamed"; return; }
  local written size
  written=$(json_field "$file.json" blocks_written)
  size=$(stat -c %s "$file")
  [ "$written" -gt 0 ] || fail "$file: nothing written"
  [ "$size" -eq $((128 + written * 1040)) ] || fail "$file: $size bytes for $written rows"
  head -c 128 "$file" | grep -q "'shape': ($written, 130)" || fail "$file: header not $written rows"
  [ "$(json_field "$file.json" stopped_utc)" != null ] || fail "$file.json not completed"
}
# whole_csv FILE: every line has the header's 130 fields and ends the file
# with a newline; the .json counts them.
whole_csv() {
  local file=$1
  [ -f "$file" ] && [ ! -e "$file.partial" ] || { fail "$file not renamed"; return; }
  local written rows bad
  written=$(json_field "$file.json" blocks_written)
  rows=$(($(wc -l < "$file") - 1))
  bad=$(awk -F, 'NF != 130' "$file" | wc -l)
  [ "$bad" -eq 0 ] || fail "$file: $bad lines without 130 fields"
  [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$file: last row cut"
  [ "$rows" -eq "$written" ] || fail "$file: $rows rows, the .json says $written"
}

case "$case_name" in
closed-stderr)
  # The data file must not become descriptor 2 and receive the progress.
  "$program" --out c.npy --seconds 3 --config rate.txt 2>&- >/dev/null
  status=$?
  [ "$status" -eq 0 ] || fail "exit $status"
  complete_npy c.npy
  ;;
progress-pipe-closed)
  # The reader of the progress goes away after the first line: the
  # recording goes on to its end.
  "$program" --out p.npy --seconds 3 --config rate.txt 2>&1 | head -c 10 >/dev/null
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || fail "exit $status"
  complete_npy p.npy
  [ "$(json_field p.npy.json ended_by)" = '"seconds elapsed"' ] || fail "ended_by $(json_field p.npy.json ended_by)"
  ;;
file-size-limit)
  # Past the limit the write fails (EFBIG) and the recording ends as a
  # failure, with its rows whole and its files completed.
  (ulimit -f 256; exec "$program" --out big.csv --seconds 10 --config rate.txt 2>err.txt)
  status=$?
  [ "$status" -eq 4 ] || fail "exit $status, not 4: $(cat err.txt)"
  grep -q "File too large" err.txt || fail "no reason: $(cat err.txt)"
  whole_csv big.csv
  json_field big.csv.json ended_by | grep -q "File too large" || fail "ended_by $(json_field big.csv.json ended_by)"
  ;;
hangup)
  # A closed terminal ends the recording as SIGTERM does.
  "$program" --out h.npy --config rate.txt 2>err.txt &
  pid=$!
  sleep 1.5
  kill -s HUP "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "exit $status: $(cat err.txt)"
  complete_npy h.npy
  [ "$(json_field h.npy.json ended_by)" = '"interrupted"' ] || fail "ended_by $(json_field h.npy.json ended_by)"
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] && echo "passed"
exit $((failures > 0))
