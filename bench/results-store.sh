#!/usr/bin/env bash
# Ten benches (processes) storing 1,000 checks each at once into one
# results store: a PostgreSQL server on this machine (a cluster of the
# bench's own, durable: fsync on, as a line's server runs), beside the same
# into one SQLite file. Each figure is checked: every check stored, none
# twice. Run by ./bench.sh, or by hand on a bench build:
#   bench/results-store.sh BIN_DIR OUT.md [BENCHES] [CHECKS]
set -euo pipefail
bin=$(realpath "$1") out=$2 benches=${3:-10} checks=${4:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
total=$((benches * checks))

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== $benches benches x $checks checks into one server"
server=$(ZAV_POSTGRES_DURABLE=1 "$bin/postgres_test_server" line_bench -- bash -c '
  "$0" "$ZAV_TEST_SERVER" "$1" "$2" >&2 || exit 1
  psql -X -At "$ZAV_TEST_SERVER" -c "SELECT count(*), count(DISTINCT check_id), (SELECT count(*) FROM channels) FROM checks"
  psql -X -At "$ZAV_TEST_SERVER" -c "SELECT split_part(current_setting('"'server_version'"'), '"' '"', 1) || '"'|'"' || current_setting('"'fsync'"') || '"'|'"' || current_setting('"'synchronous_commit'"')"
' "$bin/results_store_bench" "$benches" "$checks" 2>"$work/server.txt")
server_time=$(cat "$work/server.txt")
echo "$server_time"
echo "== the same into one SQLite file"
file_time=$("$bin/results_store_bench" "$work/results.sqlite" "$benches" "$checks")
echo "$file_time"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
file=$(sqlite3 "$work/results.sqlite" "SELECT count(*) || '|' || count(DISTINCT check_id) || '|' || (SELECT count(*) FROM channels) FROM checks")

counts_server=$(sed -n 1p <<<"$server") about=$(sed -n 2p <<<"$server")
for got in "$counts_server" "$file"; do
  [ "$got" = "$total|$total|$((total * 128))" ] || { echo "not every check once: $got" >&2; exit 1; }
done
seconds() { sed -n 's/.*: \([0-9.]*\) s, \([0-9]*\) checks\/s.*/\1 | \2/p' <<<"$1"; }

cat >"$out" <<EOF2
# Storing checks: several benches at once

$(date -u +%Y-%m-%d), $(nproc) processors, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//');
PostgreSQL $(cut -d'|' -f1 <<<"$about") (fsync $(cut -d'|' -f2 <<<"$about"), synchronous_commit $(cut -d'|' -f3 <<<"$about")), SQLite $(sqlite3 --version | cut -d' ' -f1).
Written by \`bench/results-store.sh\` (\`bench/ResultsStoreBench.cpp\`);
load average before $load_before, after $load_after.

$benches benches, each a process of its own, store $checks checks each at
once into one store, each check as zavcheck stores one: its report's
.json read into rows and stored in one transaction (its checks row, 128
channel rows, its broken rules). The time runs from the first bench's
start to the last one's end. The server is a cluster of the bench's own
on this machine, reached over TCP on 127.0.0.1 with a password, durable
as a line's server is; the file is one SQLite store in WAL mode.

| store | checks stored | distinct ids | channel rows | wall time (s) | checks/s |
|---|---:|---:|---:|---:|---:|
| PostgreSQL server | $(cut -d'|' -f1 <<<"$counts_server") | $(cut -d'|' -f2 <<<"$counts_server") | $(cut -d'|' -f3 <<<"$counts_server") | $(seconds "$server_time") |
| SQLite file | $(cut -d'|' -f1 <<<"$file") | $(cut -d'|' -f2 <<<"$file") | $(cut -d'|' -f3 <<<"$file") | $(seconds "$file_time") |

Every check is stored, none twice (the counts are the stores' own, read
after the run with psql and sqlite3). The file takes one writer at a time
(the others wait for its lock); the server takes the benches' checks side
by side.
EOF2
echo "== Written to $out"
