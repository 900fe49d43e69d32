#!/usr/bin/env bash
# zavcheck keeping its check on a line's PostgreSQL server, end to end: run
# by tests/support's postgres_test_server, which starts a server of its own
# and names its database in ZAV_TEST_SERVER (the password in PGPASSFILE).
# A check stored there whole; a server that is down leaves the report files,
# one line and exit 5; a target holding a password, or one libpq cannot
# read, is refused before the library starts (exit 2), never printed.
#   console_server_test.sh ZAVCHECK
set -u
zavcheck=$1
: "${ZAV_TEST_SERVER:?run me through postgres_test_server}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check STATUS ARGS...: zavcheck's output in out.txt and err.txt
  local want=$1; shift
  "$zavcheck" --limits builtin "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$want" ] || fail "$* exited $got, not $want: $(cat out.txt err.txt)"
}
sql() { psql -X -At "$ZAV_TEST_SERVER" -c "$1"; }
printf 'rate 20\n' > Config.txt

check 0 --seconds 1 --serial SN-LINE-1 --report stored --results "$ZAV_TEST_SERVER"
id=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["check_id"])' stored.json)
[ "$(sql "SELECT serial, (SELECT count(*) FROM channels ch WHERE ch.check_no = c.check_no) FROM checks c WHERE check_id = '$id'")" = "SN-LINE-1|128" ] ||
  fail "the check is not on the server whole: $(sql 'SELECT check_id, serial FROM checks')"
grep -q "$ZAV_TEST_SERVER" out.txt err.txt || fail "where the check was kept is not said: $(cat out.txt err.txt)"

# A server that is down: nothing listens on the port of a socket just closed.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rm -f kept5.*
check 5 --seconds 1 --report kept5 --results "postgresql://bench@127.0.0.1:$port/line"
grep -q "cannot connect to the server" err.txt || fail "down: no 'cannot connect' line: $(cat err.txt)"
grep -q "not stored" err.txt || fail "down: not said to be not stored: $(cat err.txt)"
[ -s kept5.json ] && [ -s kept5.html ] && [ -s kept5.csv ] || fail "down: no report beside a check not kept"
grep -q '^PASS\|^FAIL' out.txt || fail "down: the verdict was not printed: $(cat out.txt)"

# A password in any spelling libpq reads, or a target libpq cannot read
# (whose own reason quotes it): one line without it, before anything runs.
for row in "userinfo|${ZAV_TEST_SERVER/bench@/bench:hush-hush@}|a password in the target is refused" \
           "escaped key|$ZAV_TEST_SERVER?pass%77ord=hush-hush|a password in the target is refused" \
           "unreadable|postgresql://bench:hush-hush@[::1/line|not a connection string libpq reads"; do
  IFS='|' read -r name target want <<< "$row"
  rm -f kept2.*
  SECONDS=0
  check 2 --seconds 6 --report kept2 --results "$target"
  [ "$SECONDS" -lt 4 ] || fail "$name: the library ran"
  grep -q "$want" err.txt || fail "$name: no '$want' line: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 1 ] || fail "$name: more than one line: $(cat err.txt)"
  ! grep -q "hush-hush" out.txt err.txt || fail "$name: the password is printed"
  [ ! -e kept2.json ] || fail "$name: a report of a check that never ran"
done
[ "$(sql 'SELECT count(*) FROM checks')" = 1 ] || fail "more than the one check on the server"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
