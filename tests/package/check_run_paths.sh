#!/usr/bin/env bash
# Fails when an ELF file's run path (RUNPATH or RPATH) has an entry that the
# dynamic loader would take relative to the working folder: an empty one
# (`$ORIGIN::`, as CMake pads a run path it means to rewrite at install) or
# one that starts with neither `/` nor `$ORIGIN`.
#
#   check_run_paths.sh FILE|FOLDER...   (folders: every ELF file inside)
set -euo pipefail

files=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$arg" -type f -print0)
  else
    files+=("$arg")
  fi
done

checked=0
bad=0
for f in "${files[@]}"; do
  # Only ELF files: anything else has no run path.
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  checked=$((checked + 1))
  while IFS= read -r path; do
    IFS=: read -r -a entries <<<"$path:"
    # read drops one trailing empty field; the added ':' keeps a real one.
    for entry in "${entries[@]}"; do
      case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        *)
          echo "FAIL: $f: run path [$path] has the entry '$entry', read relative to the working folder"
          bad=$((bad + 1))
          break
          ;;
      esac
    done
  done < <(readelf -d "$f" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
done
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file among: $*"; exit 1; }
[ "$bad" -eq 0 ] || exit 1
echo "run paths of $checked ELF files: no empty or relative entry"
