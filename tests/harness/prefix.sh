#!/usr/bin/env bash
# Makes the harness's Wine prefix (once), starts the persistent wineserver and
# lays out the shared test install. Runs inside the harness's display.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
: "${WINEPREFIX:?}"

if [ ! -f "$WINEPREFIX/.brivon-ready" ]; then
  rm -rf "$WINEPREFIX"
  echo "== making the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wineserver -w
  fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf /usr/share/wine/fonts/marlett.ttf; do
    [ -f "$f" ] && cp "$f" "$fonts/"
  done
  touch "$WINEPREFIX/.brivon-ready"
fi

# The user's shell folders (Documents, Desktop...) are links into the Linux home after
# wineboot: make them folders of the prefix, so nothing a test writes lands outside the build tree.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  if [ -L "$link" ]; then
    rm -f "$link"
    mkdir -p "$link"
  fi
done

wineserver -p
# The layout tool is a 64-bit program: it writes both registry views.
wine "$build/x64/bin/brivon_layout.exe" "Z:${top//\//\\}\\tests\\fixtures\\install"
