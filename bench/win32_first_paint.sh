#!/usr/bin/env bash
# Start to first paint of quorvane.exe under Wine on Xvfb: the time from
# starting "wine quorvane.exe" to its window being on screen (the program
# paints it synchronously as it shows it), cold (Wine's server not running)
# and warm (server kept running), plus the size of both programs.
#   bench/win32_first_paint.sh [WINDOWS_BUILD [LINUX_BUILD [RUNS]]]
set -euo pipefail
if [[ "${1:-}" != "--inside" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$@"
fi
shift
here=$(cd "$(dirname "$0")/.." && pwd)
wbuild=$(cd "${1:-build-windows}" && pwd)
lbuild=${2:-build}
runs=${3:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-paint-XXXXXX")
export WINEPREFIX=$wbuild/wine-window WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
"$here/tests/win32/wine_prefix.sh" "$WINEPREFIX" 96
cp "$wbuild/quorvane.exe" "$work/"

now_ms() { date +%s%3N; }
one_run() {  # prints the milliseconds to the window being on screen
  local start id=""
  start=$(now_ms)
  (cd "$work" && wine quorvane.exe >/dev/null 2>&1) &
  local app=$!
  while [[ -z "$id" ]]; do
    id=$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null | head -n 1) || true
    [[ -n "$id" ]] || sleep 0.005
  done
  echo $(($(now_ms) - start))
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool key alt+F4
  wait "$app" || true
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

cold=()
for _ in $(seq "$runs"); do
  wineserver -k 2>/dev/null || true
  wineserver -w
  cold+=("$(one_run)")
done
wineserver -w
wineserver -p || true  # kept running between the warm runs
warm=()
for _ in $(seq "$runs"); do warm+=("$(one_run)"); done

echo "start to first paint under Wine ($runs runs each):"
echo "  cold: median $(printf '%s\n' "${cold[@]}" | median) ms  (${cold[*]})"
echo "  warm: median $(printf '%s\n' "${warm[@]}" | median) ms  (${warm[*]})"
echo "program sizes:"
for program in "$wbuild/quorvane.exe" "$lbuild/quorvane"; do
  [[ -f "$program" ]] && printf '  %-40s %8d bytes\n' "$program" "$(stat -c %s "$program")"
done
