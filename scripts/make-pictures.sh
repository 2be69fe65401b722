#!/usr/bin/env bash
# Draws the add-in's pictures (the dialogs' picture buttons, the About logo and the waiting
# animation frames) as 24-bit BMP files with ImageMagick, into src/addin/Resources (installed
# next to the DLL) and tests/fixtures/install/Resources (the test install).
#   scripts/make-pictures.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
out=$top/src/addin/Resources
mkdir -p "$out/loading"

blue='#1F6FEB'
save() { convert "$@" -alpha off -type TrueColor "BMP3:$out/$name"; }

# Picture buttons, 120 x 32, on the dialogs' white face.
button() {  # file, fill, border, text colour, text
  name=$1
  save -size 120x32 xc:white -fill "$2" -stroke "$3" -strokewidth 1 \
    -draw "roundrectangle 0.5,0.5 119.5,31.5 5,5" -stroke none -fill "$4" -font "$font" \
    -pointsize 15 -gravity center -annotate +0+0 "$5"
}
button ok.bmp "$blue" "$blue" white "确定"
button goDownload.bmp "$blue" "$blue" white "去下载"
button cancelBtn_no.bmp white '#C4C4C4' '#4A4A4A' "取消"
button cancelBtn.bmp white '#C4C4C4' '#4A4A4A' "取消"

# The About logo, 120 x 120 (the About box shows it at 60 x 60): a camera on a blue tile.
name=Logo.bmp
save -size 120x120 xc:white -fill "$blue" -draw "roundrectangle 4,4 115,115 24,24" \
  -fill white -draw "roundrectangle 24,40 76,80 8,8" -draw "polygon 80,52 98,40 98,80 80,68"

# The waiting animation: six frames of 88 x 60, a ring of six dots with one dark dot that
# moves on by one place per frame.
for frame in 1 2 3 4 5 6; do
  args=()
  for dot in 0 1 2 3 4 5; do
    read -r x y < <(awk -v d=$dot 'BEGIN { a = -3.14159265 / 2 + d * 3.14159265 / 3;
                                          printf "%.1f %.1f\n", 44 + 20 * cos(a), 30 + 20 * sin(a) }')
    if [ $dot -eq $((frame - 1)) ]; then colour=$blue; else colour='#C9DCF8'; fi
    args+=(-fill "$colour" -draw "circle $x,$y $(awk -v x=$x 'BEGIN { print x + 5 }'),$y")
  done
  name=loading/$frame.bmp
  save -size 88x60 xc:white "${args[@]}"
done

fixtures=$top/tests/fixtures/install/Resources
mkdir -p "$fixtures/loading"
cp "$out"/*.bmp "$fixtures/"
cp "$out"/loading/*.bmp "$fixtures/loading/"
echo "pictures written to $out and $fixtures"
