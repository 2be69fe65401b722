#!/usr/bin/env bash
# Installs what the build and the tests need from Debian, and builds the two
# third-party libraries (pugixml, zlib's minizip) from their Debian source
# packages with both cross compilers. Does nothing that is already done.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
deps=${DEPS_DIR:-$top/build/deps}

packages=(
  cmake make ninja-build pkg-config
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
  mingw-w64-tools libwine-dev libz-mingw-w64-dev
  wine wine64 wine32:i386
  xvfb xauth x11-apps imagemagick
  googletest clang libclang-rt-14-dev
  osslsigncode openssl python3 dpkg-dev fonts-wqy-zenhei fonts-wine
  locales  # the zh_CN locale data of the Chinese test pass (tests/harness/prefix.sh)
)

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    sudo_ dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  sudo_ apt-get update -qq
  sudo_ apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- third-party sources from Debian source packages --------------------------
# A private source list made from the machine's own apt sources (deb-src entries
# of the main suites only), so nothing on the machine changes.
src_root=$deps/src
fetch_source() {   # package, folder glob
  local pkg=$1 glob=$2
  if compgen -G "$src_root/$glob" >/dev/null; then return 0; fi
  local apt_dir=$deps/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$src_root"
  if [ ! -s "$apt_dir/sources.list" ]; then
    {
      if [ -f /etc/apt/sources.list ]; then
        grep -E '^\s*deb\s' /etc/apt/sources.list | grep -v -- '-security' | sed -E 's/^\s*deb\s/deb-src /' || true
      fi
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: keep Debian main suites, turn them into deb-src one-liners
        awk '
          /^[[:space:]]*$/ { flush(); next }
          /^URIs:/ { uris=$2 } /^Suites:/ { $1=""; suites=$0 } /^Components:/ { $1=""; comps=$0 }
          /^Types:/ { types=$0 }
          function flush() {
            if (uris != "" && types ~ /deb/ && uris ~ /debian/) {
              n=split(suites, s, " ");
              for (i=1;i<=n;i++) if (s[i] !~ /security/) print "deb-src " uris " " s[i] comps;
            }
            uris=""; suites=""; comps=""; types=""
          }
          END { flush() }' "$f"
      done
    } > "$apt_dir/sources.list"
  fi
  local opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
              -o Dir::State::Lists="$apt_dir/lists" -o Debug::NoLocking=1)
  if [ ! -e "$apt_dir/lists/.updated" ]; then
    apt-get "${opts[@]}" update -qq
    touch "$apt_dir/lists/.updated"
  fi
  (cd "$src_root" && apt-get "${opts[@]}" source -qq "$pkg" >/dev/null) || {
    # fall back to the newest version listed that downloads
    local v
    for v in $(apt-cache "${opts[@]}" showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -Vr | uniq); do
      (cd "$src_root" && apt-get "${opts[@]}" source -qq "$pkg=$v" >/dev/null) && return 0
    done
    echo "setup: cannot fetch the source of $pkg" >&2; return 1
  }
}
fetch_source pugixml 'pugixml-*/src/pugixml.cpp'
fetch_source zlib 'zlib-*/contrib/minizip/unzip.c'

echo "setup: done"
