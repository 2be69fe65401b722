#!/usr/bin/env bash
# Builds the native sanitizer test and the fuzz target with the host clang, runs the test, then
# fuzzes for BRIVON_FUZZ_SECONDS (default 60) seconds. Any finding fails the run.
#   tests/native/run.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/native}
seconds=${BRIVON_FUZZ_SECONDS:-60}

cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== native: sanitizer test"
"$out/native_ipc_test"

echo "== native: fuzzing the framing and the payload decoders for ${seconds} s"
corpus=$out/corpus
rm -rf "$corpus" "$out/findings"
mkdir -p "$corpus" "$out/findings"
"$out/native_ipc_test" --write-corpus "$corpus"
"$out/fuzz_ipc" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 "$corpus" > "$out/fuzz.log" 2>&1 || {
  tail -n 60 "$out/fuzz.log"
  echo "native: the fuzz target found a fault (input saved under $out/findings)" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' "$out/fuzz.log" || true
echo "== native: no finding"
