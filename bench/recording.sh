#!/usr/bin/env bash
# The recorder's figures (record_bench), written to their own report; run by
# ./bench.sh after its own, or by hand on a bench build:
#   bench/recording.sh BIN_DIR OUT.md SECONDS
set -euo pipefail
bin=$1 out=$2 seconds=$3
table=$(mktemp)
trap 'rm -f "$table"' EXIT
echo "== Recording ($seconds s per run)"
"$bin/record_bench" --seconds="$seconds" --table="$table"
{
  cat <<EOF
# Recording performance

Measured by \`./bench.sh\` (\`bench/recording.sh\`, program \`record_bench\`) on
$(date -u +%Y-%m-%d) (UTC), $(nproc) processors, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//').

Each row is one run of $seconds s of the simulated library in one process
(no window), its rate set by a \`rate\` line of the configuration text,
recorded to a file in the system's temporary folder or not recorded at all.
The floors are the runs without a recording, in the same process just
before the runs they are compared with. "Delivered" counts the blocks that
reached \`DataCallback\` (the stream's health count), independently of the
recorder; "Written" and "Dropped" are the recorder's counts, as its .json
states them. CPU is the whole process's user and system time per second of
wall time, the simulated library's own thread included. The micro benchmark
of \`DataCallback\` with a recording on is in performance.md, beside the
routine's floor.

EOF
  cat "$table"
} >"$out"
echo "== Written to $out"
