#!/usr/bin/env bash
# Makes (once) the Wine prefix the window tests run in, and maps the window's
# font to one Debian ships: Wine would otherwise fall back, for the name
# "ＭＳ Ｐゴシック", to a face that lacks some ASCII glyphs. The system's own
# font (captions, message boxes) gets a Japanese face too, as on a Japanese
# Windows. Wine draws the
# windows' frames and captions itself (the Xvfb the tests run on has no
# window manager to draw them), so a screenshot shows them.
#   wine_prefix.sh PREFIX [DPI]
# DPI (default 96) is the prefix's screen DPI (LogPixels).
set -euo pipefail
export WINEPREFIX=$1
dpi=${2:-96}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi
# regedit reads UTF-16 files; the face names are not ASCII.
reg=$(mktemp "${TMPDIR:-/tmp}/qv-fonts-XXXXXX.reg")
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"ＭＳ Ｐゴシック"="IPAPGothic"\r\n"MS PGothic"="IPAPGothic"\r\n"Tahoma"="IPAPGothic"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\r\n"Decorated"="N"\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n"LogPixels"=dword:%08x\r\n' "$dpi" |
  iconv -f UTF-8 -t UTF-16 >"$reg"
wine regedit /S "$reg" >/dev/null 2>&1
wineserver -w
rm -f "$reg"
