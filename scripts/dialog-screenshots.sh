#!/usr/bin/env bash
# Saves a screenshot of each of the add-in's dialogs and of the About program's box as PNG
# files, in English and in Chinese (the Chinese locale picks the Chinese language file), under
# <build>/screenshots/{en,zh}. The About program runs from the test install's bin folder.
# Uses the test harness's display, Wine prefix and test install.
#   scripts/dialog-screenshots.sh            (build tree: $BRIVON_BUILD_DIR or build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)

. "$top/tests/harness/env.sh" "$build"
if [ -z "${BRIVON_IN_XVFB:-}" ]; then
  cmake --build "$build/x64" --target addin_dialog_shots brivon_layout brivon_addin_pictures >/dev/null
  cmake --build "$build/x86" --target about_shots About >/dev/null
fi
harness_in_xvfb "$0" "$@"

"$top/tests/harness/prefix.sh" "$build"
out=$build/screenshots
status=0
about_bin=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/Tolvane/Tolvane\ Plug-in\ for\ Outlook/bin
cp "$build/x86/bin/About.exe" "$about_bin/"
for locale in en zh; do
  rm -rf "$out/$locale"
  mkdir -p "$out/$locale"
  env_locale=()
  [ "$locale" = zh ] && env_locale=("${harness_zh_env[@]}")
  env "${env_locale[@]}" wine "$build/x64/bin/addin_dialog_shots.exe" "Z:${out//\//\\}\\$locale" || status=1
  env "${env_locale[@]}" wine "$build/x86/bin/about_shots.exe" \
    'C:\Program Files (x86)\Tolvane\Tolvane Plug-in for Outlook\bin\About.exe' \
    "Z:${out//\//\\}\\$locale\\about-program.bmp" || status=1
  for bmp in "$out/$locale"/*.bmp; do
    [ -f "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
done
wineserver -k 2>/dev/null || true
ls -1 "$out"/*/*.png
exit $status
