# Sourced by the harness's scripts: the Wine environment of a build tree's own prefix, and the
# one Xvfb display every run of them lives in.
#   . tests/harness/env.sh <build folder>; harness_in_xvfb "$0" "$@"
harness_build=$1
export WINEPREFIX=$harness_build/wineprefix
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# No menu entries in the Linux desktop; no debugger (a crashing program ends at once instead of
# waiting for a time-out); no Mono or Gecko installers.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=;mshtml="
export BRIVON_HARNESS=1
unset TZ

# Re-runs the calling script inside one xvfb-run (started before the wineserver, which keeps the
# desktop it was started with). Returns when already inside it.
harness_in_xvfb() {
  if [ -z "${BRIVON_IN_XVFB:-}" ]; then
    # A wineserver left from an earlier run may own a display-less desktop.
    wineserver -k 2>/dev/null || true
    exec env BRIVON_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
  fi
}
