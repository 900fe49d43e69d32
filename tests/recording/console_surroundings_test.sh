#!/usr/bin/env bash
# The console recorder in surroundings that try to spoil its recording:
# each case runs the real program once and checks that the files are whole
# and the exit status tells the truth.
#   console_surroundings_test.sh ZAVRECORD CASE
set -u
self=$(realpath "$0")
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
repair-csv | repair-npy)
  # Killed while it writes, as by a crash: the .partial ends wherever the
  # last write stopped, here in the middle of a row. --repair makes it whole.
  format=${case_name#repair-}
  file=killed.$format
  "$program" --out "$file" --config rate.txt 2>err.txt &
  pid=$!
  sleep 1.5
  kill -s KILL "$pid"
  wait "$pid" 2>/dev/null
  [ -f "$file.partial" ] || { fail "no $file.partial after a crash"; exit 1; }
  if [ "$format" = csv ]; then printf '1234,0.75,1.5,2' >> "$file.partial"; else head -c 700 /dev/urandom >> "$file.partial"; fi
  "$program" --repair "$file.partial" >out.txt 2>err.txt
  status=$?
  [ "$status" -eq 0 ] || fail "--repair exited $status: $(cat err.txt)"
  grep -q "whole rows kept, .* bytes of a row cut short removed; $file.json completed" out.txt || fail "said: $(cat out.txt err.txt)"
  if [ "$format" = npy ]; then complete_npy "$file"; else whole_csv "$file"; fi
  [ "$(json_field "$file.json" ended_by)" = '"repaired"' ] || fail "ended_by $(json_field "$file.json" ended_by)"
  # Once repaired there is nothing left to repair, and a second run says so.
  "$program" --repair "$file.partial" >out.txt 2>err.txt
  [ $? -eq 4 ] || fail "a second --repair did not fail: $(cat out.txt err.txt)"
  ;;
repair-while-recording)
  # The recorder holds its .partial while it writes: a repair is refused
  # with one line and changes nothing, and the recording ends whole.
  "$program" --out live.csv --seconds 3 --config rate.txt 2>rec.txt &
  pid=$!
  sleep 1.5
  "$program" --repair live.csv.partial >out.txt 2>err.txt
  status=$?
  [ "$status" -eq 4 ] || fail "--repair of a recording in progress exited $status: $(cat out.txt err.txt)"
  grep -q "live.csv.partial is still being recorded (a recorder holds it open)" err.txt || fail "said: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "more than one line: $(cat err.txt)"
  [ ! -e live.csv ] || fail "live.csv made while the recorder wrote"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "the recorder exited $status: $(cat rec.txt)"
  whole_csv live.csv
  [ "$(json_field live.csv.json ended_by)" = '"seconds elapsed"' ] || fail "ended_by $(json_field live.csv.json ended_by)"
  ;;
full-disk-npy | full-disk-csv)
  # A small file system of its own, mounted in a mount namespace of its own
  # (a user namespace too when not root), so that nothing outlives the test.
  if [ -z "${ZAV_IN_NAMESPACE:-}" ]; then
    if [ "$(id -u)" -eq 0 ]; then how=(-m); else how=(-r -m); fi
    if ! unshare "${how[@]}" true 2>/dev/null; then
      echo "Skipped: no mount namespace can be made here (unshare ${how[*]}) for a small file system"
      exit 77
    fi
    ZAV_IN_NAMESPACE=1 exec unshare "${how[@]}" --propagation private "$self" "$program" "$case_name"
  fi
  mkdir disk
  mount -t tmpfs -o size=600k tmpfs disk || { echo "FAIL: cannot mount a tmpfs"; exit 1; }
  format=${case_name#full-disk-}
  file=disk/full.$format
  "$program" --out "$file" --seconds 10 --config rate.txt 2>err.txt
  status=$?
  [ "$status" -eq 4 ] || fail "exit $status, not 4: $(cat err.txt)"
  grep -q "No space left on device" err.txt || fail "no reason: $(cat err.txt)"
  grep -q "could not be completed\|Cannot complete" err.txt && fail "the .json was not completed: $(cat err.txt)"
  if [ "$format" = npy ]; then complete_npy "$file"; else whole_csv "$file"; fi
  json_field "$file.json" ended_by | grep -q "No space left" || fail "ended_by $(json_field "$file.json" ended_by)"
  # Every whole row that reached the medium is kept: what is left free is
  # less than a few pages and a row.
  free=$(df -B1 --output=avail disk | tail -n 1)
  [ "$free" -lt $((64 * 1024)) ] || fail "$free bytes left free on a full disk: rows were thrown away"
  umount disk
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] && echo "passed"
exit $((failures > 0))
