#!/usr/bin/env bash
# `cmake --install` of a build folder into a scratch prefix: the program finds
# the simulated library in its private folder through a RUNPATH relative to
# itself (so the tree may be moved), and LD_LIBRARY_PATH puts another
# libZav.so in front of it.
# usage: install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/a" >/dev/null
for f in bin/zavtestbed bin/zavrecord bin/zavcheck lib/zavtestbed/libZav.so \
         share/applications/org.zavtestbed.ZavTestbed.desktop \
         share/metainfo/org.zavtestbed.ZavTestbed.metainfo.xml \
         share/icons/hicolor/scalable/apps/org.zavtestbed.ZavTestbed.svg \
         share/doc/zavtestbed/README.md share/doc/zavtestbed/examples/Config.txt \
         share/doc/zavtestbed/examples/Limits.csv share/doc/zavtestbed/check.md \
         share/man/man1/zavrecord.1.gz share/man/man1/zavcheck.1.gz \
         share/doc/zavtestbed/simulator/README.md share/doc/zavtestbed/copyright \
         share/doc/zavtestbed/changelog.gz share/man/man1/zavtestbed.1.gz; do
  [ -f "$work/a/$f" ] || fail "$f was not installed"
done
# Nothing for developers of the library: no headers, no static archives.
extra=$(cd "$work/a" && find . -name '*.h' -o -name '*.a' -o -name '*.cmake')
[ -z "$extra" ] || fail "installed more than the program needs: $extra"

dynamic=$(readelf -d "$work/a/bin/zavtestbed")
grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib/zavtestbed\]' <<<"$dynamic" \
  || fail "no RUNPATH \$ORIGIN/../lib/zavtestbed: $(grep -E 'R(UN)?PATH' <<<"$dynamic" || echo none)"
! grep -q '(RPATH)' <<<"$dynamic" || fail "an RPATH entry would override LD_LIBRARY_PATH"
"$(dirname "$0")/check_run_paths.sh" "$work/a" || fail "an installed run path has an empty or relative entry"

# Which libZav.so the dynamic loader picks for the program, without running it.
resolved() {
  env LD_TRACE_LOADED_OBJECTS=1 "$@" | sed -n 's/^[[:space:]]*libZav\.so => \([^ ]*\) .*/\1/p'
}

mv "$work/a" "$work/moved"
got=$(resolved "$work/moved/bin/zavtestbed")
[ -n "$got" ] && [ "$(readlink -f "$got")" = "$work/moved/lib/zavtestbed/libZav.so" ] \
  || fail "moved tree: libZav.so resolved to '${got}'"

mkdir "$work/other"
cp "$build/bin/libZav.so" "$work/other/"
got=$(LD_LIBRARY_PATH="$work/other" resolved "$work/moved/bin/zavtestbed")
[ -n "$got" ] && [ "$(readlink -f "$got")" = "$work/other/libZav.so" ] || fail "LD_LIBRARY_PATH: libZav.so resolved to '${got}'"
echo "installed tree: layout, RUNPATH and library lookup as expected"
