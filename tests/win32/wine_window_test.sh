#!/usr/bin/env bash
# quorvane.exe under Wine on Xvfb, used as a person would: clicks on the
# window's controls, one retrieval of 東京都 from the bundled sample register,
# the save dialog and the completion question answered from the keyboard.
# The register's connection is entered in the dialog that asks for it. A
# second retrieval into the same file, from a later state of the register,
# writes the changes file beside it, byte for byte what the command line's
# `changes` makes of the two files. Then: the CSV equals the Linux command
# line's output byte for byte, a second copy has exited with code 1, and the
# settings file holds the criteria and the connection.
#
#   wine_window_test.sh QUORVANE_EXE LINUX_CLI SOURCE_DIR PREFIX PROBE_EXE [SHOT_DIR]
#
# PREFIX is a Wine prefix of the window tests' own (made on first use).
# PROBE_EXE is window_probe.exe, which tells where the client area is on the
# screen: a control's position on the screen is that origin plus the
# control's position in the client area.
# SHOT_DIR, when given, receives a screenshot of the client area (window.png),
# one of the screen with the save dialog (save-dialog.png) and one with the
# completion question of the second retrieval (changes-question.png).
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" --inside "$@"
fi
exe=$2
cli=$3
source_dir=$4
prefix=$5
probe_exe=$6
shot_dir=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/ready_line.sh"
source "$here/../support/later_register.sh"

[[ -x "$cli" ]] || { echo "FAIL: no Linux command line at $cli (build the Linux side first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-wine-XXXXXX")
server=""
app=""
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
cleanup() {
  local status=$?
  [[ -n "$app" ]] && kill "$app" 2>/dev/null
  # Ends what is left of this test's Wine programs (the prefix is the tests' own).
  wineserver -k 2>/dev/null || true
  [[ -n "$app" ]] && wait "$app" 2>/dev/null
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [[ $status -ne 0 ]]; then
    echo "--- register output"; cat "$work/register.err" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [[ -n "$shot_dir" && -n "${DISPLAY:-}" ]]; then
    mkdir -p "$shot_dir"
    xwd -root -silent | convert xwd:- "$shot_dir/failure.png" 2>/dev/null &&
      echo "the screen at the failure: $shot_dir/failure.png" >&2
  fi
  exit 1
}
windows_path() {  # a Linux path as Wine's Z: drive shows it
  local path=$1
  echo "Z:${path//\//\\}"
}

"$here/wine_prefix.sh" "$prefix" 96

python3 "$source_dir/tools/sample-register/sample_register.py" --state-dir "$work/register" \
  --host-name localhost \
  >"$work/register.out" 2>"$work/register.err" &
server=$!
port=$(wait_for_ready "$work/register.out" "$server") || fail "the sample register did not start"
origin="https://localhost:$port"

# The program in a folder of its own with no settings yet: the register's
# connection is entered in its dialog, the criteria are set on screen.
mkdir "$work/program" "$work/cwd" "$work/out"
cp "$exe" "$work/program/quorvane.exe"
cp "$probe_exe" "$work/window_probe.exe"
ca_file=$(windows_path "$work/register/cert.pem")
# Settings in the current directory must not be read: these would stop the
# start (every prefecture, an origin nobody listens on).
printf '[Config]\r\nArea=%s\r\n[Register]\r\nOrigin=https://localhost:1\r\n' \
  "$(printf '1%.0s' $(seq 47))" >"$work/cwd/qvn.ini"

cd "$work/cwd"
wine "$work/program/quorvane.exe" >"$work/app.log" 2>&1 &
app=$!

# Polls instead of "search --sync": a window that goes away while xdotool
# walks the tree ends xdotool with an X error, so a failed look is retried.
find_window() {  # title-regex seconds
  local deadline=$((SECONDS + $2)) id
  while ((SECONDS < deadline)); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    if [[ -n "$id" ]]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

window=$(find_window '^Quorvane$' 120) || fail "the main window did not appear"
geometry=$(wine "$work/window_probe.exe" --wait 30 TFrmMain Quorvane | tr -d '\r') ||
  fail "the probe did not find the main window"
eval "$geometry"
left=$client_left top=$client_top
click() {  # x y in the window's client area, in pixels at 96 DPI
  xdotool mousemove --sync $((left + $1)) $((top + $2)) click 1
}
sleep 1  # the settings message has been handled
if [[ -n "$shot_dir" ]]; then
  mkdir -p "$shot_dir"
  xwd -root -silent | convert xwd:- -crop 406x287+"$left"+"$top" "$shot_dir/window.png"
fi

# A second copy ends at once, silently, with exit code 1.
second=0
(cd "$work/cwd" && timeout 60 wine "$work/program/quorvane.exe" >"$work/second.log" 2>&1) ||
  second=$?
[[ $second -eq 1 ]] || fail "a second copy exited with $second instead of 1"

# 東京都 is entry 12 of the prefecture list (268, 28; a 2-pixel border; rows
# of 16 pixels): its check box. Then 取得開始 (8, 194, 124 × 30).
click 278 $((28 + 2 + 12 * 16 + 8))
click 70 209

# No origin yet: the window asks for it (the origin field has the focus).
connection=$(find_window '^接続先の設定$' 30) || fail "no dialog asking for the register"
xdotool windowfocus --sync "$connection"
xdotool type --delay 20 "$origin"
xdotool key Tab
xdotool type --delay 20 "$ca_file"
xdotool key Return

dialog=$(find_window '^取得情報の保存先を指定してください$' 30) || fail "no save dialog"
xdotool windowfocus --sync "$dialog"
if [[ -n "$shot_dir" ]]; then  # it opens in Documents
  sleep 1
  xwd -root -silent | convert xwd:- "$shot_dir/save-dialog.png"
fi
# A name without an extension: the window appends ".csv".
xdotool key ctrl+a
xdotool type --delay 20 "$(windows_path "$work/out/tokyo")"
xdotool key Return

# The job's end: the completion question, or a notice that it did not work.
question=$(find_window '^(処理確認|検索終了|Error)$' 240) || fail "no message at the job's end"
title=$(xdotool getwindowname "$question")
[[ "$title" == 処理確認 ]] || fail "the job ended with the message titled $title"
xdotool windowfocus --sync "$question"
xdotool key Return  # No is the default button
cp "$work/out/tokyo.csv" "$work/first.csv"

# A later state of the register, on the same port, its certificate in the
# same CA file.
start_later_register "$source_dir" "$work" "$port" --host-name localhost ||
  fail "the later register did not start"

# The same file again: the window asks before it replaces "tokyo.csv".
xdotool windowfocus --sync "$window" 2>/dev/null || true
click 70 209
dialog=$(find_window '^取得情報の保存先を指定してください$' 30) || fail "no save dialog the second time"
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 "$(windows_path "$work/out/tokyo")"
xdotool key Return
overwrite=$(find_window '^上書き確認$' 30) || fail "no question before the file is replaced"
xdotool windowfocus --sync "$overwrite"
xdotool key Tab space  # No is the default button: Yes

question=$(find_window '^(処理確認|検索終了|Error)$' 240) || fail "no message at the second job's end"
title=$(xdotool getwindowname "$question")
[[ "$title" == 処理確認 ]] || fail "the second job ended with the message titled $title"
if [[ -n "$shot_dir" ]]; then
  sleep 1
  xwd -root -silent | convert xwd:- "$shot_dir/changes-question.png"
fi
xdotool windowfocus --sync "$question"
xdotool key Return

problem=$(changes_problem "$cli" "$work/first.csv" "$work/out/tokyo.csv" \
  "$work/out/tokyo.changes.csv")
[[ -z "$problem" ]] || fail "$problem"
echo "--- tokyo.changes.csv"
iconv -f CP932 -t UTF-8 "$work/out/tokyo.changes.csv" | tr -d '\r'

# Alt+F4 closes the idle window; the settings are written.
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key alt+F4
for _ in $(seq 300); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the program did not end after Alt+F4"
status=0
wait "$app" || status=$?
app=""
[[ $status -eq 0 ]] || fail "exit code $status"

[[ -f "$work/out/tokyo.csv" ]] || fail "no tokyo.csv: $(ls "$work/out")"
"$cli" --kind MS --prefectures 13 --origin "$origin" --ca-file "$work/register/cert.pem" \
  --quiet --output "$work/linux.csv" || fail "the Linux command line failed"
cmp "$work/linux.csv" "$work/out/tokyo.csv" || fail "the CSV differs from the command line's"
rows=$(($(wc -l <"$work/out/tokyo.csv") - 1))
((rows > 0)) || fail "no rows in the CSV"

ini=$(iconv -f CP932 -t UTF-8 "$work/program/qvn.ini")
area="Area=$(printf '0%.0s' $(seq 12))1$(printf '0%.0s' $(seq 34))"
for line in "$area" "Sort=0" "SelCheck=0" "NameCheck=0" "Name=" "Origin=$origin" \
  "CAFile=$ca_file"; do
  grep -Fqx "$line"$'\r' <<<"$ini" || fail "the settings file lacks $line: $ini"
done
echo "PASS: $rows rows of 東京都, the same bytes as the command line; the changes since the first retrieval as the command line's; second copy exit 1; settings and connection written"
