#!/bin/bash
# zavresults import and list on report files as the Windows programs keep
# them, checked from outside with the sqlite3 program: every check once,
# whole; a second import adds nothing; a file that is no report is named and
# skipped; the exit statuses.
set -u
zavresults=$1 writer=$2
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed (scripts/setup.sh installs it)"; exit 1; }
dir=$(mktemp -d) && trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir reports
"$writer" reports reports 5 || exit 1
echo '{"channels": 128, "rate": 20}' > reports/recording.json
echo 'channel,verdict' > reports/check-SN-0.csv
failed=0
fail() { echo "FAILED: $*"; failed=1; }
expect() {  # expect WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got [$2], expected [$3]"
}

out=$("$zavresults" import reports --results store.sqlite 2>err); status=$?
expect "first import's status" "$status" 0
expect "first import" "$out" "imported 5, already stored 0, not reports 1"
grep -q "recording.json: not a check's report (no list of channels); skipped" err || fail "the non-report is not named: $(cat err)"
out=$("$zavresults" import reports --results store.sqlite 2>/dev/null)
expect "second import" "$out" "imported 0, already stored 5, not reports 1"
expect "checks" "$(sqlite3 store.sqlite 'SELECT count(*), count(DISTINCT check_id) FROM checks')" "5|5"
expect "channels" "$(sqlite3 store.sqlite 'SELECT count(*) FROM channels')" 640
expect "integrity" "$(sqlite3 store.sqlite 'PRAGMA integrity_check')" ok
expect "an infinite pp" "$(sqlite3 store.sqlite "SELECT DISTINCT pp > 1e308 FROM channels WHERE channel = 9")" 1

out=$("$zavresults" list --results store.sqlite --since 2026-12-16 --until 2026-12-17); status=$?
expect "list's status" "$status" 0
expect "list by day" "$(cut -f1,3 <<<"$out" | tr '\t\n' ' ;')" "id-1 SN-1;id-2 SN-2;"
expect "list by serial" "$("$zavresults" list --results store.sqlite --serial SN-4 | cut -f1,2,5)" \
  "id-4	2026-12-19T10:35:00.000Z	fail"
expect "all, oldest first" "$("$zavresults" list --results store.sqlite | cut -f1 | tr '\n' ' ')" "id-0 id-1 id-2 id-3 id-4 "

# Texts that would break the columns or drive the terminal (a tab, a line
# end, ESC, DEL, a C1 control) are written as \xHH; other text as it is.
cp store.sqlite odd.sqlite
sqlite3 odd.sqlite "UPDATE checks SET serial = 'a' || char(9) || 'b' || char(10) || 'c' || char(27) || '[2J' || char(127) || char(133) || 'Ü' WHERE check_id = 'id-0'"
expect "control characters" "$("$zavresults" list --results odd.sqlite --serial "$(sqlite3 odd.sqlite "SELECT serial FROM checks WHERE check_id = 'id-0'")" | cut -f1,3)" \
  'id-0	a\x09b\x0ac\x1b[2J\x7f\xc2\x85Ü'
"$zavresults" list --results store.sqlite --since 2026-13-01 2>/dev/null; expect "a bad day" $? 2
"$zavresults" list --results missing.sqlite 2>/dev/null; expect "no store" $? 5
head -c 4096 /dev/zero | tr '\0' x > notadb.sqlite
err=$("$zavresults" import reports --results notadb.sqlite 2>&1 >/dev/null); expect "not a database" $? 5
expect "its line" "$err" "zavresults: notadb.sqlite: not an SQLite database"
"$zavresults" import missing-folder --results store.sqlite 2>/dev/null; expect "no folder" $? 4
# A file far larger than any report (sparse: no disk) is named and skipped.
mkdir big && truncate -s 17M big/huge.json
out=$("$zavresults" import big --results store.sqlite 2>err); expect "too large" $? 0
expect "too large's count" "$out" "imported 0, already stored 0, not reports 1"
grep -q "huge.json: too large for a check's report (more than 16 MiB); skipped" err || fail "the large file is not named: $(cat err)"
"$zavresults" frobnicate 2>/dev/null; expect "no such subcommand" $? 2

# A store another program holds the write lock of: the import waits, then
# fails with one line and stores nothing (a short wait is not settable from
# the command line, so the lock is let go before the 10 s and the import
# then goes through).
mkdir more && "$writer" reports more 2 && for f in more/*.json; do sed -i 's/"id-/"more-/' "$f"; done
{ echo "BEGIN IMMEDIATE;"; sleep 1; echo "COMMIT;"; } | sqlite3 store.sqlite &
sleep 0.3
out=$("$zavresults" import more --results store.sqlite 2>&1)
wait
expect "import after a lock" "$out" "imported 2, already stored 0, not reports 0"
expect "checks after" "$(sqlite3 store.sqlite 'SELECT count(*) FROM checks')" 7
[ $failed = 0 ] && echo "zavresults: all cases passed"
exit $failed
