#!/usr/bin/env bash
# Saves a screenshot of each of the add-in's dialogs as PNG files, in English and in Chinese
# (the Chinese locale picks the Chinese language file), under <build>/screenshots/{en,zh}.
# Uses the test harness's display, Wine prefix and test install.
#   scripts/dialog-screenshots.sh            (build tree: $BRIVON_BUILD_DIR or build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)

. "$top/tests/harness/env.sh" "$build"
if [ -z "${BRIVON_IN_XVFB:-}" ]; then
  cmake --build "$build/x64" --target addin_dialog_shots brivon_layout brivon_addin_pictures >/dev/null
fi
harness_in_xvfb "$0" "$@"

"$top/tests/harness/prefix.sh" "$build"
out=$build/screenshots
status=0
for locale in en zh; do
  rm -rf "$out/$locale"
  mkdir -p "$out/$locale"
  env_locale=()
  [ "$locale" = zh ] && env_locale=("${harness_zh_env[@]}")
  env "${env_locale[@]}" wine "$build/x64/bin/addin_dialog_shots.exe" "Z:${out//\//\\}\\$locale" || status=1
  for bmp in "$out/$locale"/*.bmp; do
    [ -f "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
done
wineserver -k 2>/dev/null || true
ls -1 "$out"/*/*.png
exit $status
