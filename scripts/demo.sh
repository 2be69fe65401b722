#!/usr/bin/env bash
# The demo: the add-in as Outlook would run it, in a Wine prefix of the build tree. Installs both
# add-in DLLs into the test install and registers them with regsvr32, registers the stand-in
# meeting client the way the real one registers, starts it, then lets the simulated Outlook
# (64-bit, then 32-bit) load the add-in through the registry, open an appointment and shut down.
# Prints what Outlook saw, what the meeting client received and the add-in's own log, and saves
# screenshots of the add-in's dialogs.
#   scripts/demo.sh        (after make build; `make demo` does both)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BRIVON_BUILD_DIR:-$top/build}
build=$(cd "$build" && pwd)

. "$top/tests/harness/env.sh" "$build"
harness_in_xvfb "$0" "$@"
"$top/tests/harness/prefix.sh" "$build"

winpath() { echo "Z:${1//\//\\}"; }
out=$build/demo
rm -rf "$out"; mkdir -p "$out"
install_unix=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/Tolvane/Tolvane\ Plug-in\ for\ Outlook
client_unix=$WINEPREFIX/drive_c/Program\ Files\ \(x86\)/Dunvar
install='C:\Program Files (x86)\Tolvane\Tolvane Plug-in for Outlook'
client='C:\Program Files (x86)\Dunvar'

echo "== installing the add-in"
cp "$build/x64/bin/Pelorin64.dll" "$build/x86/bin/Pelorin.dll" "$install_unix/bin/"
cp -r "$build/x64/bin/Resources/." "$install_unix/Resources/"
wine regsvr32 /s "$install\\bin\\Pelorin64.dll" && echo "regsvr32 Pelorin64.dll: ok"
wine 'C:\windows\syswow64\regsvr32.exe' /s "$install\\bin\\Pelorin.dll" && echo "regsvr32 Pelorin.dll: ok"
wine reg add 'HKCR\Outlook.Application\CurVer' /ve /d Outlook.Application.16 /f >/dev/null
# The update trigger's one-time flag: no updater is installed here.
profile=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v /Public/ | head -1)
mkdir -p "$profile/TolvanePlugin"; touch "$profile/TolvanePlugin/OutlookUpdate"

echo "== installing and starting the stand-in meeting client"
mkdir -p "$client_unix"
cp -r "$build/x64/bin/meetingclient/." "$client_unix/"
cp "$top/demo/DunvarMeeting.script" "$client_unix/DunvarMeeting.script"
rm -f "$client_unix/DunvarMeeting.log"
wine reg add 'HKCU\Software\Classes\Dunvar' /v 'URL Protocol' /d "$client\\DunvarMeeting.exe" /f >/dev/null
wine "$client\\DunvarMeeting.exe" outlook &
client_pid=$!

for arch in x64 x86; do
  echo "== the simulated Outlook ($arch) runs demo/outlook.script"
  wine "$build/$arch/bin/OUTLOOK.EXE" --script "$(winpath "$top/demo/outlook.script")" \
    --log "$(winpath "$out/outlook-$arch.log")" || echo "(OUTLOOK.EXE ended with $?)"
  sed 's/^/  /' "$out/outlook-$arch.log"
done

wine "$client\\DunvarMeeting.exe" outlook --quit || true
wait "$client_pid" 2>/dev/null || true
echo "== what the meeting client received"
sed 's/^/  /' "$client_unix/DunvarMeeting.log" 2>/dev/null || echo "  (no log)"

echo "== the add-in's log (Documents\\Tolvane Files\\Log, newest OUTLOOK file)"
log=$(ls -t "$profile/Documents/Tolvane Files/Log/"OUTLOOK_*.log 2>/dev/null | head -1 || true)
[ -n "$log" ] && sed 's/^/  /' "$log" | head -60

wine regsvr32 /s /u "$install\\bin\\Pelorin64.dll" || true
wineserver -k 2>/dev/null || true

echo "== screenshots of the add-in's dialogs"
BRIVON_IN_XVFB= BRIVON_BUILD_DIR=$build "$top/scripts/dialog-screenshots.sh"
