#!/usr/bin/env bash
# zavcheck's identity and results end to end: texts refused before the
# library starts, the identity in the report files and their default name,
# and where the ended check is kept (an SQLite store on Linux, a folder of
# reports on Windows), with a store that cannot take it leaving the report
# and exit status 5.
#   console_identity_test.sh [EMULATOR...] ZAVCHECK   (absolute paths)
set -u
run=("$@")
emulated=$(($# > 1))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check STATUS -- ARGS...: runs zavcheck, stdout/stderr in out.txt/err.txt.
check() {
  local want=$1; shift 2
  "${run[@]}" "$@" >out.tmp 2>err.tmp
  local got=$?
  tr -d '\r' <out.tmp >out.txt
  tr -d '\r' <err.tmp >err.txt
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat out.txt err.txt)"
}
printf 'rate 20\n' > Config.txt

# Refused before anything starts: one line, exit 2, no report, no result.
while IFS='|' read -r name pattern; do
  case $name in
    linebreak) args=(--serial $'SN1\nSN2') ;;
    tab) args=(--operator $'Ann\t') ;;
    required) args=(--require-serial) ;;
    blank) args=(--require-serial --serial '  ') ;;
    results) args=(--results '') ;;
    longserial) args=(--serial "$(printf 'S%.0s' {1..300})") ;;
  esac
  SECONDS=0
  check 2 -- --seconds 6 --limits builtin "${args[@]}"
  grep -q -- "$pattern" err.txt || fail "$name: no '$pattern' in: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$name: more than one line: $(cat err.txt)"
  [ "$SECONDS" -lt 4 ] || fail "$name: the library ran"
  [ -z "$(ls | grep -v -e '\.t[mx][pt]$' -e Config.txt)" ] || fail "$name: left $(ls)"
done <<'ROWS'
linebreak|the serial holds a control character
tab|the operator holds a control character
required|a serial number is required
blank|a serial number is required
results|--results needs a name
longserial|too long for a report's file name
ROWS

# A check with an identity: the report named by its serial and the time,
# carrying the identity; the check kept.
serial='SN-0042/ü <b>'
check 0 -- --seconds 1 --limits builtin --serial "$serial" --part 'ZX-128' --operator 'Zoë' --note 'first'
reports=(check-SN-0042_ü__b*-*.json)
[ -e "${reports[0]}" ] || fail "no report named by the serial: $(ls)"
python3 - "${reports[0]}" "$serial" <<'PY' || fail "the identity is not in the report"
import json, re, socket, sys
report = json.load(open(sys.argv[1], encoding="utf-8"))
assert re.fullmatch(r"check-SN-0042_ü__b_-\d{8}-\d{6}-" + report["check_id"][:8] + r"\.json", sys.argv[1]), sys.argv[1]
assert report["serial"] == sys.argv[2], report["serial"]
assert (report["part"], report["operator"], report["note"]) == ("ZX-128", "Zoë", "first")
assert report["station"], "no station"
assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", report["check_id"])
assert report["limits_sha256"] is None  # the built-in rules are no file
assert re.fullmatch(r"[0-9a-f]{64}", report["library"]["sha256"]), report["library"]
html = open(sys.argv[1][:-5] + ".html", encoding="utf-8").read()
assert '<meta name="zav-serial" content="SN-0042/ü &lt;b&gt;">' in html, "no serial in the page's head"
PY
grep -q "kept in" err.txt || fail "no line saying where the check was kept: $(cat err.txt)"
id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["check_id"])' "${reports[0]}")

if [ "$emulated" -eq 0 ]; then
  [ -s results.sqlite ] || fail "no results.sqlite: $(ls)"
else
  kept=(results/*"${id:0:8}".json)
  [ -e "${kept[0]}" ] || fail "the check is not in the results folder: $(ls results)"
fi

# Serials that read the same as a file name, checked at the same moment:
# each keeps its own report.
if [ "$emulated" -eq 0 ]; then
  mkdir same && (
    cd same || exit 1
    "${run[@]}" --seconds 1 --limits builtin --results none --serial a/b >/dev/null 2>&1 &
    "${run[@]}" --seconds 1 --limits builtin --results none --serial a_b >/dev/null 2>&1 &
    "${run[@]}" --seconds 1 --limits builtin --results none --serial a_b >/dev/null 2>&1 &
    wait
  )
  [ "$(ls same/check-a_b-*.json | wc -l)" -eq 3 ] || fail "reports of serials that read the same overwrote each other: $(ls same)"
  rm -rf same
fi

# --results none keeps nothing; a limits file's SHA-256 is the file's.
rm -rf results results.sqlite*
printf '*,missing,,0\n' > Limits.csv
check 0 -- --seconds 1 --results none --report plain
[ ! -e results ] && [ ! -e results.sqlite ] || fail "--results none kept something: $(ls)"
python3 - <<'PY' || fail "the limits' SHA-256 is not the file's"
import hashlib, json
report = json.load(open("plain.json"))
assert report["limits_sha256"] == hashlib.sha256(open("Limits.csv", "rb").read()).hexdigest()
assert report["serial"] is None
PY

# A place the check cannot be kept: the report is still written, one line
# says so, exit 5 over the passing verdict.
printf 'not a store\n' > notastore
check 5 -- --seconds 1 --report kept5 --results notastore/inside
grep -q "not stored" err.txt || fail "no 'not stored' line: $(cat err.txt)"
[ -s kept5.json ] && [ -s kept5.html ] && [ -s kept5.csv ] || fail "no report beside a check not kept"
grep -q '^PASS' out.txt || fail "the verdict was not printed: $(cat out.txt)"

# The store's failures each leave the report, one line, exit 5, and no part
# of the check in the store.
if [ "$emulated" -eq 0 ]; then
  check 0 -- --seconds 1 --report first --results newer.sqlite
  sqlite3 newer.sqlite 'PRAGMA user_version = 2; UPDATE schema_version SET version = 2;'
  printf 'not a database at all, but long enough to be looked at as one: %0200d\n' 0 > text.sqlite
  check 0 -- --seconds 1 --report first --results locked.sqlite
  for row in newer text locked; do
    rm -f kept5.*
    holder=
    if [ "$row" = locked ]; then
      # Another program holding the store for longer than the check waits.
      python3 -c 'import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None); db.execute("BEGIN EXCLUSIVE")
open(sys.argv[2], "w").close(); time.sleep(30)' locked.sqlite held &
      holder=$!
      for _ in $(seq 100); do [ -e held ] && break; sleep 0.1; done
    fi
    check 5 -- --seconds 1 --report kept5 --results "$row.sqlite"
    [ -n "$holder" ] && kill "$holder" && wait "$holder" 2>/dev/null
    grep -q "not stored" err.txt || fail "$row: no 'not stored' line: $(cat err.txt)"
    [ "$(grep -c . err.txt)" -le 3 ] || fail "$row: more than the report's, the line's and the progress' lines: $(cat err.txt)"
    [ -s kept5.json ] && [ -s kept5.html ] && [ -s kept5.csv ] || fail "$row: no report beside a check not kept"
    id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["check_id"])' kept5.json)
    if [ "$row" != text ]; then
      [ "$(sqlite3 "$row.sqlite" "SELECT count(*) FROM checks WHERE check_id = '$id'")" = 0 ] ||
        fail "$row: the check is in the store after all"
    fi
  done
  grep -q "newer program" <(check 5 -- --seconds 1 --report kept5 --results newer.sqlite; cat err.txt) ||
    fail "a newer store is not said to be one: $(cat err.txt)"
fi

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
