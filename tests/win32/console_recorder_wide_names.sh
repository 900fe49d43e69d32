#!/usr/bin/env bash
# ZavRecord.exe under the emulator with names no code page holds: the
# recording made in such a folder, its failures naming it, and a repair.
#   console_recorder_wide_names.sh ZAVRECORD.EXE EMULATOR...
set -u
program=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The emulator passes the arguments on as the locale's text: UTF-8.
export LC_ALL=C.UTF-8
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
json_field() { sed -n "s/^  \"$2\": \(.*\)/\1/p" "$1" | sed 's/,$//'; }
folder='Messung Ü 測定'
mkdir "$folder"
printf 'rate 200\n' > "$folder/Konfiguration ä.txt"

"$@" "$program" --out "$folder\\lauf ü.npy" --seconds 2 --config "$folder\\Konfiguration ä.txt" >out.txt 2>err.txt
status=$?
[ "$status" -eq 0 ] || fail "exit $status: $(cat err.txt)"
file="$folder/lauf ü.npy"
[ -f "$file" ] && [ ! -e "$file.partial" ] || fail "no $file: $(ls -R)"
written=$(json_field "$file.json" blocks_written)
[ "${written:-0}" -gt 100 ] || fail "$written blocks written: $(cat err.txt)"
[ "$(stat -c %s "$file")" -eq $((128 + written * 1040)) ] || fail "$file: size for $written rows"
[ "$(json_field "$file.json" config_text)" = '"rate 200\n"' ] || fail "config_text $(json_field "$file.json" config_text)"

# Refused, in UTF-8, naming the folder; never a success text.
"$@" "$program" --out "$folder\\lauf ü.npy" --seconds 2 >out.txt 2>err.txt
[ $? -eq 4 ] || fail "a name in use was not refused: $(cat err.txt)"
grep -q "lauf ü.npy already exists in the folder $folder" err.txt || fail "message: $(cat err.txt)"
"$@" "$program" --out "$folder\\fehlt\\lauf.npy" --seconds 2 >out.txt 2>err.txt
[ $? -eq 4 ] || fail "a missing folder was not refused: $(cat err.txt)"
grep -q "$folder.fehlt does not exist" err.txt || fail "message: $(cat err.txt)"
grep -qi "success" err.txt && fail "a failure said success: $(cat err.txt)"

# What a crash leaves, repaired there.
cp "$file" "$folder/alt ö.npy.partial"
head -c 300 /dev/urandom >> "$folder/alt ö.npy.partial"
"$@" "$program" --repair "$folder\\alt ö.npy.partial" >out.txt 2>err.txt
[ $? -eq 0 ] || fail "--repair: $(cat err.txt)"
grep -q "alt ö.npy: $written whole rows kept, 300 bytes" out.txt || fail "--repair said: $(cat out.txt err.txt)"

[ "$failures" -eq 0 ] && echo "all passed"
exit $((failures > 0))
