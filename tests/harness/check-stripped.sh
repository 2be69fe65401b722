#!/usr/bin/env bash
# Checks that each deliverable is stripped and names its debug file, which holds the debug
# information:
#   check-stripped.sh <objdump> <debug folder> <file>...
set -uo pipefail
objdump=$1 debug_dir=$2
shift 2
[ $# -gt 0 ] || { echo "no deliverables given"; exit 1; }
failed=0 checked=0
for file in "$@"; do
  name=$(basename "$file")
  debug=$debug_dir/$name.debug
  sections=$("$objdump" -h "$file") || { echo "FAIL $name: not readable"; failed=$((failed + 1)); continue; }
  problems=()
  grep -q ' \.debug_' <<<"$sections" && problems+=("debug sections left")
  "$objdump" -t "$file" | grep -q '^\[ *[0-9]*\]' && problems+=("symbol table left")
  # The link section: the debug file's name, NUL-padded, then its CRC-32.
  linked=$("$objdump" -s -j .gnu_debuglink "$file" 2>/dev/null | python3 -c '
import sys
raw = b""
for line in sys.stdin.read().splitlines()[4:]:
    for word in line.split()[1:5]:
        try: raw += bytes.fromhex(word)
        except ValueError: break
print(raw.split(b"\0")[0].decode("latin-1"))')
  [ "$linked" = "$name.debug" ] || problems+=("debug link names '$linked'")
  if [ -f "$debug" ]; then
    "$objdump" -h "$debug" | grep -q ' \.debug_info' || problems+=("debug file without .debug_info")
  else
    problems+=("no $debug")
  fi
  case "$debug" in */bin/*) problems+=("debug file under bin/");; esac
  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL $name: ${problems[*]}"
    failed=$((failed + 1))
  else
    echo "ok   $name ($(stat -c %s "$file") bytes, debug file $(stat -c %s "$debug") bytes)"
  fi
  checked=$((checked + 1))
done
echo "$((checked - failed)) passed, $failed failed"
[ $failed -eq 0 ]
