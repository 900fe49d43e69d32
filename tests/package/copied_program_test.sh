#!/usr/bin/env bash
# A zavtestbed copied out of its folder and started from a folder that holds
# another libZav.so must not load that one: the working folder is never
# searched for the library. With its library copied beside it, the copy finds
# that one.
#
#   copied_program_test.sh BUILD_DIR
set -euo pipefail
build=$(readlink -f "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/elsewhere" "$work/decoy"
cp "$build/bin/zavtestbed" "$work/elsewhere/"
cp "$build/bin/libZav.so" "$work/decoy/"
unset LD_LIBRARY_PATH

# Where the dynamic loader finds libZav.so for the copy started in the decoy
# folder, without running the program: "not found", a path, or the bare name
# when it was found relative to the working folder.
resolved() {
  local line
  line=$(cd "$work/decoy" && LD_TRACE_LOADED_OBJECTS=1 "$work/elsewhere/zavtestbed" 2>&1 | grep -m1 'libZav\.so' || true)
  case $line in
    *'=> not found'*) echo "not found" ;;
    *'=> '*) line=${line#*=> }; echo "${line%% (*}" ;;
    *) echo "libZav.so, found in the working folder" ;;
  esac
}

got=$(resolved)
[ "$got" = "not found" ] || fail "the copy resolves libZav.so to '$got' (the decoy is $work/decoy/libZav.so)"

# Started for real it stops at once with the loader's message; had it loaded
# the decoy it would run until the time limit.
code=0
(cd "$work/decoy" && QT_QPA_PLATFORM=offscreen timeout 20 "$work/elsewhere/zavtestbed") \
  >"$work/out.log" 2>&1 || code=$?
[ "$code" -eq 127 ] && grep -q 'libZav\.so' "$work/out.log" \
  || fail "started in the decoy folder the copy exited with $code: $(cat "$work/out.log")"

cp "$build/bin/libZav.so" "$work/elsewhere/"
got=$(resolved)
[ "$(readlink -f "$got")" = "$work/elsewhere/libZav.so" ] \
  || fail "with libZav.so beside it the copy resolves it to '$got'"
echo "copied program: not the working folder's libZav.so, the one beside it"
