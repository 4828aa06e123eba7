#!/usr/bin/env bash
# quorvane.exe under Wine at a given screen DPI: its windows read from outside
# through the Windows API (window_probe.exe). The main window has the client
# area of its layout, scaled to the DPI, inside the frame the system gives a
# window with its styles (caption, system menu, minimise button, no resizing
# border and no maximise button); the connection dialog also has the
# system's frame around its client area. Screenshots of both windows go to
# SHOT_DIR.
#
#   wine_frame_test.sh QUORVANE_EXE PROBE_EXE PREFIX DPI [SHOT_DIR]
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside "$@"
fi
exe=$2
probe_exe=$3
prefix=$4
dpi=$5
shot_dir=${6:-}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-frame-XXXXXX")
app=""
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
cleanup() {
  local status=$?
  if [[ -n "$app" ]]; then
    kill "$app" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($dpi DPI): $*" >&2
  exit 1
}
scale() { echo $((($1 * dpi + 48) / 96)); }
probe() {  # class title: the probe's assignments, evaluated here
  local out
  out=$(wine "$work/window_probe.exe" --wait 60 "$1" "$2" | tr -d '\r') ||
    fail "no window of class $1 titled $2"
  echo "$out" | sed "s/^/  /" >&2
  eval "$out"
}
shoot() {  # name: the window just probed, from the screen
  [[ -n "$shot_dir" ]] || return 0
  mkdir -p "$shot_dir"
  xwd -root -silent |
    convert xwd:- -crop "${window_width}x${window_height}+${window_left}+${window_top}" \
      "$shot_dir/$1-$dpi.png"
}
# The system's frame around the client area, on every side.
check_frame() {  # what
  ((window_width == frame_width && window_height == frame_height)) ||
    fail "$1: window ${window_width}x${window_height}, the system's frame around a" \
      "${client_width}x${client_height} client is ${frame_width}x${frame_height}"
  ((window_width > client_width && window_height > client_height)) ||
    fail "$1: no frame around the client area (${window_width}x${window_height})"
}

"$here/wine_prefix.sh" "$prefix" "$dpi"
mkdir "$work/program"
cp "$exe" "$work/program/quorvane.exe"
cp "$probe_exe" "$work/window_probe.exe"

cd "$work/program"
wine "$work/program/quorvane.exe" >"$work/app.log" 2>&1 &
app=$!

echo "main window:" >&2
probe TFrmMain Quorvane
((system_dpi == dpi)) || fail "the prefix runs at $system_dpi DPI"
((client_width == $(scale 406) && client_height == $(scale 287))) ||
  fail "main window: client ${client_width}x${client_height}, wanted $(scale 406)x$(scale 287)"
check_frame "main window"
for bit in 0x00C00000 0x00080000 0x00020000; do  # WS_CAPTION WS_SYSMENU WS_MINIMIZEBOX
  ((style & bit)) || fail "main window: style $style lacks $bit"
done
for bit in 0x00040000 0x00010000; do  # WS_THICKFRAME WS_MAXIMIZEBOX
  ((style & bit)) && fail "main window: style $style has $bit"
done
main_left=$client_left main_top=$client_top
main_frame="${window_width}x${window_height}+${window_left}+${window_top}"
sleep 1  # the settings message has been handled and the window painted
shoot window

# No settings yet: a prefecture and 取得開始 open the connection dialog.
# 東京都 is entry 12 of the prefecture list (268, 28; rows of 16 pixels).
click() {  # x y in the main window's client area, in pixels at 96 DPI
  xdotool mousemove --sync $((main_left + $(scale "$1"))) $((main_top + $(scale "$2"))) click 1
}
click 278 $((28 + 2 + 12 * 16 + 8))
click 70 209
echo "connection dialog:" >&2
probe TRegisterDialog 接続先の設定
check_frame "connection dialog"
sleep 1
shoot connection

# Cancelled, the dialog goes; the system menu (Alt+Space) then opens it again
# through its item "接続先の設定(&S)...", chosen by its access key.
xdotool key Escape
sleep 1
wine "$work/window_probe.exe" TRegisterDialog 接続先の設定 >/dev/null &&
  fail "the connection dialog stayed after Escape"
xdotool mousemove --sync $((main_left + $(scale 300))) $((main_top + $(scale 150)))
xdotool key alt+space
sleep 1
if [[ -n "$shot_dir" ]]; then
  # The menu is a popup of its own that the screen's image leaves black:
  # taken by itself and laid over the main window where it is.
  menu=""
  for id in $(xwininfo -root -tree | awk '/quorvane.exe/ && /has no name/ {print $1}'); do
    read -r width height x y < <(xwininfo -id "$id" |
      awk '/Width:/ {w=$2} /Height:/ {h=$2} /Absolute upper-left X:/ {x=$4}
           /Absolute upper-left Y:/ {y=$4} END {print w, h, x, y}')
    if ((width > 40 && height > 40)) && xwininfo -id "$id" | grep -q IsViewable; then
      menu=$id
      break
    fi
  done
  [[ -n "$menu" ]] || fail "no system menu on the screen"
  xwd -root -silent | convert xwd:- "$work/screen.png"
  xwd -id "$menu" -silent | convert xwd:- "$work/menu.png"
  convert "$work/screen.png" "$work/menu.png" -geometry "+$x+$y" -composite \
    -crop "$main_frame" +repage "$shot_dir/system-menu-$dpi.png"
fi
xdotool key s
echo "connection dialog from the system menu:" >&2
probe TRegisterDialog 接続先の設定
sleep 1
shoot connection-from-menu
echo "PASS ($dpi DPI): main window client $(scale 406)x$(scale 287) inside the system's frame," \
  "the connection dialog framed too, and opened from the system menu"
