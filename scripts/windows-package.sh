#!/usr/bin/env bash
# Builds the bench for 32-bit and 64-bit Windows (MinGW-w64 cross builds) and
# lays out dist/zavtestbed-win32/ and dist/zavtestbed-win64/: the program,
# the simulated Zav.dll and a README.txt on putting the vendor's Zav.dll in
# its place; each folder is zipped beside it. The shipped files' resources are
# checked on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup-windows.sh
zav_install_windows

package() {
  local preset=$1 name=$2 triple=$3
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target zavtestbed zavrecord zavcheck Zav -j2
  local dir=dist/$name
  rm -rf "$dir" "dist/$name.zip"
  mkdir -p "$dir"
  "$triple-strip" -o "$dir/ZavTestbed.exe" "build/$preset/bin/ZavTestbed.exe"
  "$triple-strip" -o "$dir/ZavRecord.exe" "build/$preset/bin/ZavRecord.exe"
  "$triple-strip" -o "$dir/ZavCheck.exe" "build/$preset/bin/ZavCheck.exe"
  "$triple-strip" -o "$dir/Zav.dll" "build/$preset/bin/Zav.dll"
  # What is shipped still carries its icon, manifest and version resources.
  for program in ZavTestbed ZavRecord ZavCheck; do
    cmake -DWINDRES="$triple-windres" -DWHAT=ProgramResources -DPROGRAM="$dir/$program.exe" \
      -P tests/win32/pe/CheckPeTables.cmake
  done
  cmake -DWINDRES="$triple-windres" -DWHAT=LibraryResources -DLIBRARY="$dir/Zav.dll" \
    -P tests/win32/pe/CheckPeTables.cmake
  # Windows line ends, for Notepad.
  sed 's/$/\r/' win32/package/README.txt >"$dir/README.txt"
  sed 's/$/\r/' examples/Limits.csv >"$dir/Limits.csv"
  (cd dist && zip -qr "$name.zip" "$name")
  echo "dist/$name.zip:"
  (cd dist && unzip -l "$name.zip" | sed -n '4,$p' | head -n -2)
}

package win32-i686 zavtestbed-win32 i686-w64-mingw32
package win64 zavtestbed-win64 x86_64-w64-mingw32
