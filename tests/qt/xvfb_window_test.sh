#!/usr/bin/env bash
# The real program under Xvfb, driven with X11 keyboard events: one retrieval
# of 東京都 from the bundled sample register, then a second one into the same
# file from a later state of the register, whose changes file must be byte
# for byte what the command line's `changes` makes of the two files; then the
# CSV and the settings file are checked.
#
#   xvfb_window_test.sh QUORVANE_BINARY SOURCE_DIR QUORVANE_CLI
#
# It runs itself again inside xvfb-run and a private D-Bus session.
set -euo pipefail

if [[ "${1:-}" != "--inside" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" --inside "$@"
fi
binary=$2
source_dir=$3
cli=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/ready_line.sh"
source "$here/../support/later_register.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-xvfb-XXXXXX")
server=""
app=""
cleanup() {
  local status=$?
  [[ -n "$app" ]] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  if [[ $status -ne 0 ]]; then
    echo "--- program output"; cat "$work/app.log" 2>/dev/null || true
    echo "--- register output"; cat "$work/register.err" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A lock folder of its own, so a copy of the program that runs elsewhere on
# this machine does not keep this one out.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

python3 "$source_dir/tools/sample-register/sample_register.py" --state-dir "$work/register" \
  >"$work/register.out" 2>"$work/register.err" &
server=$!
port=$(wait_for_ready "$work/register.out" "$server") || fail "the sample register did not start"

# The program in a folder of its own, with its settings beside it: 東京都 checked.
mkdir "$work/program" "$work/cwd"
cp "$binary" "$work/program/quorvane"
area=$(printf '%012d1%034d' 0 0)
printf '[Config]\r\nArea=%s\r\n[Register]\r\nOrigin=https://127.0.0.1:%s\r\nCAFile=%s\r\n' \
  "$area" "$port" "$work/register/cert.pem" >"$work/program/qvn.ini"
# Settings in the current directory must not be read: these would stop the
# start (no prefecture, an origin nobody listens on).
printf '[Config]\r\nArea=\r\n[Register]\r\nOrigin=https://127.0.0.1:1\r\n' >"$work/cwd/qvn.ini"

cd "$work/cwd"
"$work/program/quorvane" >"$work/app.log" 2>&1 &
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

window=$(find_window '^Quorvane$' 60) || fail "the main window did not appear"

# A second copy ends at once, silently, with exit code 1.
second=0
timeout 30 "$work/program/quorvane" >"$work/second.log" 2>&1 || second=$?
[[ $second -eq 1 ]] || fail "a second copy exited with $second instead of 1"
[[ ! -s "$work/second.log" ]] || fail "a second copy printed: $(cat "$work/second.log")"
xdotool windowfocus --sync "$window"
xdotool key alt+r

dialog=$(find_window '^取得情報の保存先を指定してください$' 30) || fail "no save dialog after Alt+R"
# Titles are exactly the window's texts, with nothing appended.
# A failed look (an X error while the window changes) is retried.
title_is() {  # window-id title
  local shown deadline=$((SECONDS + 5))
  while ((SECONDS < deadline)); do
    shown=$(xdotool getwindowname "$1" 2>/dev/null) || shown=""
    [[ "$shown" == "$2" ]] && return 0
    sleep 0.1
  done
  fail "the window titled '$2' shows '$shown'"
}
title_is "$dialog" "取得情報の保存先を指定してください"
xdotool windowfocus --sync "$dialog"
# The dialog opens in the current directory; the name gets ".csv" appended.
xdotool key ctrl+a
xdotool type --delay 20 result
xdotool key Return

question=$(find_window '^処理確認$' 240) || fail "no completion question"
title_is "$question" "処理確認"
xdotool windowfocus --sync "$question"
xdotool key Return  # No is the default button
cp "$work/cwd/result.csv" "$work/first.csv"

# A later state of the register, on the same port with the same certificate.
start_later_register "$source_dir" "$work" "$port" || fail "the later register did not start"

# The same file again: the window asks before it replaces "result.csv".
for _ in $(seq 50); do  # the window is idle again once its controls are
  xdotool windowfocus --sync "$window" 2>/dev/null && break
  sleep 0.1
done
xdotool key alt+r
dialog=$(find_window '^取得情報の保存先を指定してください$' 30) || fail "no save dialog the second time"
xdotool windowfocus --sync "$dialog"
xdotool key ctrl+a
xdotool type --delay 20 result
xdotool key Return
overwrite=$(find_window '^上書き確認$' 30) || fail "no question before the file is replaced"
xdotool windowfocus --sync "$overwrite"
xdotool key Tab space  # No is the default button: Yes

question=$(find_window '^処理確認$' 240) || fail "no completion question the second time"
xdotool windowfocus --sync "$question"
xdotool key Return
problem=$(changes_problem "$cli" "$work/first.csv" "$work/cwd/result.csv" \
  "$work/cwd/result.changes.csv")
[[ -z "$problem" ]] || fail "$problem"

# Close the window as a window manager would. While the question is still
# on screen the window ignores the request, so it is repeated.
for _ in $(seq 60); do
  kill -0 "$app" 2>/dev/null || break
  python3 "$here/x11_close_window.py" "$window" 2>/dev/null || true
  for _ in $(seq 5); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
done
kill -0 "$app" 2>/dev/null && fail "the program did not end after its window was closed"
status=0
wait "$app" || status=$?
app=""
[[ $status -eq 0 ]] || fail "exit code $status"

python3 - "$work/cwd/result.csv" "$work/program/qvn.ini" "$port" <<'EOF'
import sys

csv_path, ini_path, port = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(csv_path, "rb").read()
assert data.endswith(b"\r\n"), "the CSV does not end with CR LF"
lines = data[:-2].split(b"\r\n")
assert all(b"\n" not in line and b"\r" not in line for line in lines), "a line end is not CR LF"
text = [line.decode("cp932") for line in lines]
header = ('"会社ID","登録番号","登録の有効期間","法人・個人","初回登録年月日","商号名","商号名読み",'
          '"代表者名","代表者名読み","事業所名","事業所郵便番号","事業所所在地","電話番号","資本金",'
          '"基準資産額","ページURL"')
assert text[0] == header, f"unexpected header: {text[0]}"
rows = text[1:]
assert rows, "no rows"
for row in rows:
    assert row.startswith('"') and row.endswith('"') and row.count('","') == 15, row
    assert f'https://127.0.0.1:{port}/' in row, row
assert any("東京都" in row for row in rows), "no row of 東京都"
ini = open(ini_path, "rb").read().decode("cp932")
assert "Area=" + "0" * 12 + "1" + "0" * 34 + "\r\n" in ini, ini
assert "Sort=0\r\n" in ini and f"Origin=https://127.0.0.1:{port}\r\n" in ini, ini
print(f"PASS: {len(rows)} rows of 東京都 in the CSV; the changes as the command line's; "
      "settings written at close")
EOF
