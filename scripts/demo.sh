#!/usr/bin/env bash
# The demo: the add-in doing its job in a fresh Wine prefix. The add-in is installed as its
# installer would install it (files, product key, regsvr32 of both DLLs; the updater is kept
# out), the stand-in meeting client is installed and registered the way the real client
# registers, and then the simulated Outlook (64-bit, then 32-bit) loads the add-in through the
# registry and a user schedules an open appointment with two attendees, sends it, moves and
# updates it and cancels it. After each step the appointment is printed; at the end what the
# meeting client received, the message boxes the user saw, and the pictures of the waiting
# dialog and of every box (PNG files under <build>/demo/shots-<arch>).
#   scripts/demo.sh        (after make build; `make demo` does both)
set -euo pipefail
[ -n "${BRIVON_DEMO_TRACE:-}" ] && set -x
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)
out=$build/demo

. "$top/tests/harness/env.sh" "$build"
export WINEPREFIX=$out/prefix
harness_in_xvfb "$0" "$@"

winpath() { echo "Z:${1//\//\\}"; }
say() { printf '\n== %s\n' "$*"; }
indent() { sed 's/^/  /'; }

rm -rf "$out"
mkdir -p "$out"
say "a fresh Wine prefix ($WINEPREFIX)"
wineboot -i >/dev/null 2>&1
wineserver -w
harness_own_shell_folders  # the add-in's logs stay in the prefix, not in the home
wineserver -p  # one server for the whole demo: every program below starts far faster
# The display of this machine: no window manager (no stall on hides), Tahoma, a CJK font.
cp /usr/share/wine/fonts/tahoma*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
for face in SimSun SimHei "Microsoft YaHei" "PingFang SC Regular"; do
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d "WenQuanYi Zen Hei" /f >/dev/null
done

install='C:\Program Files (x86)\Tolvane\Tolvane Plug-in for Outlook'
install_unix="$WINEPREFIX/drive_c/Program Files (x86)/Tolvane/Tolvane Plug-in for Outlook"
client='C:\Program Files (x86)\Dunvar'
client_unix="$WINEPREFIX/drive_c/Program Files (x86)/Dunvar"
profile=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v /Public/ | head -1)

say "installing the add-in as its installer would"
mkdir -p "$install_unix/bin" "$install_unix/Resources"
cp "$build/x64/bin/Pelorin64.dll" "$build/x86/bin/Pelorin.dll" "$install_unix/bin/"
cp -r "$build/x64/bin/Resources/." "$install_unix/Resources/"
cp "$top/demo/install/RequestInterfaces.ini" "$install_unix/"
for view in 64 32; do
  wine reg add 'HKLM\SOFTWARE\Tolvane\OutlookAddins' /v InstallPath /d "$install\\" /f /reg:$view >/dev/null
done
wine regsvr32 /s "$install\\bin\\Pelorin64.dll" && echo "  regsvr32 Pelorin64.dll: registered"
wine 'C:\windows\syswow64\regsvr32.exe' /s "$install\\bin\\Pelorin.dll" && echo "  regsvr32 Pelorin.dll: registered"
# The updater is kept out: the update trigger finds its one-time flag and starts nothing.
mkdir -p "$profile/TolvanePlugin"
touch "$profile/TolvanePlugin/OutlookUpdate"
# What Outlook 2016's own setup registers (the simulated Outlook is that Outlook).
wine reg add 'HKCR\Outlook.Application\CurVer' /ve /d Outlook.Application.16 /f >/dev/null
echo "  $install"
(cd "$install_unix" && find . -type f | sort | sed 's|^\./|    |')

say "installing the stand-in meeting client and registering it as the real one registers"
mkdir -p "$client_unix"
cp -r "$build/x64/bin/meetingclient/." "$client_unix/"
cp "$top/demo/DunvarMeeting.script" "$top/demo/invitation.html" "$top/demo/cancelled.html" "$client_unix/"
wine reg add 'HKCU\Software\Classes\Dunvar' /v 'URL Protocol' /d "$client\\DunvarMeeting.exe" /f >/dev/null
echo "  HKCU\\Software\\Classes\\Dunvar \"URL Protocol\" = $client\\DunvarMeeting.exe"
echo "  version file: $(sed -n 's:.*<version>\(.*\)</version>.*:\1:p' "$client_unix/config/DunvarClient.config")"

for arch in x64 x86; do
  shots=$out/shots-$arch
  mkdir -p "$shots"
  shots_win=$(winpath "$shots")
  sed "s|@SHOTS@|${shots_win//\\/\\\\}|" "$top/demo/outlook.script" > "$out/outlook-$arch.script"
  rm -f "$client_unix/DunvarMeeting.log"
  bits=64; [ "$arch" = x86 ] && bits=32
  say "the simulated Outlook ($bits-bit) loads the add-in; the user schedules, sends, updates and cancels"
  wine "$build/$arch/bin/OUTLOOK.EXE" --script "$(winpath "$out/outlook-$arch.script")" \
    --log "$(winpath "$out/outlook-$arch.log")" >/dev/null 2>&1 || echo "  (OUTLOOK.EXE ended with $?)"
  indent < "$out/outlook-$arch.log"
  wine "$client\\DunvarMeeting.exe" --quit >/dev/null 2>&1 || true
  say "what the meeting client received from the $bits-bit add-in"
  grep -E '^(recv|sent)' "$client_unix/DunvarMeeting.log" | grep -v 'type=5 ' |
    sed -e 's/ qpc=[0-9]*//' -e 's/^recv type=\([0-9]*\) \([A-Za-z_]*\) /received type \1 (\2):\n    /' -e 's/" \([a-zA-Z]*=\)/"\n    \1/g' | indent
  for bmp in "$shots"/*.bmp; do
    [ -f "$bmp" ] || continue
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
done

say "the add-in's log"
logs=$(ls "$profile/Documents/Tolvane Files/Log/"OUTLOOK_*.log 2>/dev/null || true)
if [ -n "$logs" ]; then
  echo "  $(echo "$logs" | wc -l) log files of OUTLOOK.EXE under Documents\\Tolvane Files\\Log"
  if cat $logs 2>/dev/null | grep -a -q -E '204711|meet\.tolvane\.example/j'; then
    echo "  !! the log holds meeting information or invitation text"
  else
    echo "  no meeting information and no invitation text in it (only their lengths)"
  fi
fi

wineserver -k 2>/dev/null || true
say "pictures"
ls -1 "$out"/shots-*/*.png 2>/dev/null | sed "s|^$build/||" | indent
