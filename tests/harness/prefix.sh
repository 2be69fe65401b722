#!/usr/bin/env bash
# Makes the harness's Wine prefix (once), starts the persistent wineserver and
# lays out the shared test install. Runs inside the harness's display.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
. "$top/tests/harness/env.sh" "$build"  # the same prefix and locale folder as the caller's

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

harness_own_shell_folders

# The Chinese pass's locale (from the locales package's data; no root needed). Without it Wine
# still reports code page 936 but cannot make non-ASCII file names.
if [ ! -f "$BRIVON_LOCALE_DIR/zh_CN.UTF-8/LC_CTYPE" ]; then
  echo "== generating the zh_CN.UTF-8 locale into $BRIVON_LOCALE_DIR"
  rm -rf "$BRIVON_LOCALE_DIR/zh_CN.UTF-8.new"
  mkdir -p "$BRIVON_LOCALE_DIR"
  localedef -i zh_CN -f UTF-8 "$BRIVON_LOCALE_DIR/zh_CN.UTF-8.new"
  rm -rf "$BRIVON_LOCALE_DIR/zh_CN.UTF-8"
  mv "$BRIVON_LOCALE_DIR/zh_CN.UTF-8.new" "$BRIVON_LOCALE_DIR/zh_CN.UTF-8"
fi

wineserver -p
# The layout tool is a 64-bit program: it writes both registry views.
wine "$build/x64/bin/brivon_layout.exe" "Z:${top//\//\\}\\tests\\fixtures\\install"
