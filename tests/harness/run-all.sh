#!/usr/bin/env bash
# Runs the whole suite of both architectures inside one Xvfb display and one
# persistent wineserver, in a Wine prefix of the build tree (never ~/.wine).
#   tests/harness/run-all.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}

. "$top/tests/harness/env.sh" "$build"
harness_in_xvfb "$0" "$@"

"$top/tests/harness/prefix.sh" "$build"

status=0
for arch in x64 x86; do
  if [ -f "$build/$arch/CTestTestfile.cmake" ]; then
    echo "== tests: $arch"
    ctest --test-dir "$build/$arch" --output-on-failure --no-tests=error -j "${BRIVON_TEST_JOBS:-8}" "$@" || status=1
  fi
done
wineserver -k 2>/dev/null || true
exit $status
