#!/usr/bin/env bash
# Runs the whole suite of both architectures inside one Xvfb display and one
# persistent wineserver, in a Wine prefix of the build tree (never ~/.wine).
#   tests/harness/run-all.sh [ctest arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}

export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No debugger: a crashing test ends at once instead of waiting for ctest's time-out.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=;mshtml="
export BRIVON_HARNESS=1
unset TZ

if [ -z "${BRIVON_IN_XVFB:-}" ]; then
  # A wineserver left from an earlier run may own a display-less desktop.
  WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
  exec env BRIVON_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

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
