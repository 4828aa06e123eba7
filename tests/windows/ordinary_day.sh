#!/usr/bin/env bash
# What a Windows user meets around the programs, seen from outside under Wine:
#
#   ordinary_day.sh resources VERSION RUNNER... PROBE PROGRAM.exe...
#     each program's icon and version information as Explorer reads them
#   ordinary_day.sh held RUNNER... HOLD_FILE CLI.exe
#     another program holds the output open without delete sharing: the
#     command line refuses it before anything is requested
#   ordinary_day.sh settings RUNNER... CLI.exe
#     a program folder the user cannot write keeps qvn.ini under
#     %APPDATA%\Quorvane; a qvn.ini beside the program still wins
#
# RUNNER is the command that starts a Windows program (Wine in its prefix).
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
windows_path() {  # a Linux path as Wine's Z: drive shows it
  local path=$1
  echo "Z:${path//\//\\}"
}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-day-XXXXXX")
holder=
locked=
# A folder the user cannot write. Root writes anywhere the mode bits forbid,
# so there the folder is made immutable as well.
lock_folder() {
  chmod a-w "$1"
  if [[ $EUID == 0 ]]; then
    chattr +i "$1" 2>/dev/null || { echo "SKIP: cannot make a folder immutable here"; exit 77; }
    locked=$1
  fi
}
unlock_folder() {
  [[ $EUID == 0 ]] && chattr -i "$1" 2>/dev/null
  chmod u+w "$1"
  locked=
}
cleanup() {
  local status=$?
  if [[ -n $holder ]]; then  # its input ends: it lets the file go and ends
    local input=${HOLD[1]:-}
    [[ -n $input ]] && exec {input}>&-
    wait "$holder" 2>/dev/null || true
  fi
  [[ -n $locked ]] && chattr -i "$locked" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

mode=$1
shift
case $mode in
  resources)
    version=$1
    shift
    # The runner, the probe, then the programs; the programs end in .exe.
    args=("$@")
    count=0
    for arg in "${args[@]}"; do [[ $arg == *.exe ]] && count=$((count + 1)); done
    programs=("${args[@]: -$((count - 1))}")
    probe=${args[$((${#args[@]} - count))]}
    runner=("${args[@]:0:$((${#args[@]} - count))}")
    for program in "${programs[@]}"; do
      name=$(basename "$program")
      info=$("${runner[@]}" "$probe" "$(windows_path "$program")" | tr -d '\r') ||
        fail "$name: no version information or no icon"
      echo "$name:"
      sed 's/^/  /' <<<"$info"
      grep -qx "ProductName=Quorvane" <<<"$info" || fail "$name: ProductName"
      grep -qx "FileVersion=$version" <<<"$info" || fail "$name: FileVersion"
      grep -qx "ProductVersion=$version" <<<"$info" || fail "$name: ProductVersion"
      grep -qx "FixedVersion=$version.0" <<<"$info" || fail "$name: the numeric version"
      grep -qx "OriginalFilename=$name" <<<"$info" || fail "$name: OriginalFilename"
      grep -qx "Translation=0411/1200" <<<"$info" || fail "$name: not Japanese"
      # The description is Japanese.
      grep -q '^FileDescription=.*管理業者' <<<"$info" || fail "$name: FileDescription"
      sizes=$(sed -n 's/^IconSizes=//p' <<<"$info")
      for size in 16 24 32 48 256; do
        [[ ",$sizes," == *",$size,"* ]] || fail "$name: no $size-pixel icon ($sizes)"
      done
    done
    ;;
  held)
    cli=${!#}
    hold=${@: -2:1}
    runner=("${@:1:$#-2}")
    output="$work/結果.csv"
    printf 'yesterday\r\n' >"$output"
    # Held as Excel holds the files it shows, until this script ends.
    coproc HOLD { "${runner[@]}" "$hold" "$(windows_path "$output")"; }
    holder=$HOLD_PID
    read -r -t 60 line <&"${HOLD[0]}" || fail "the holding program did not start"
    [[ ${line%$'\r'} == held ]] || fail "the holding program says: $line"
    # Port 9 has no server: a request would end with 3, not 2.
    code=0
    LANG=ja_JP.UTF-8 LC_ALL= "${runner[@]}" "$cli" --kind MS --prefectures 13 \
      --origin https://127.0.0.1:9 --output "$(windows_path "$output")" \
      2>"$work/err.txt" || code=$?
    echo "exit code $code; stderr:"
    sed 's/^/  /' "$work/err.txt"
    [[ $code == 2 ]] || fail "exit code $code, not 2"
    grep -q "閉じてから再度実行してください" "$work/err.txt" || fail "no advice to close it"
    grep -q "結果.csv" "$work/err.txt" || fail "the file is not named"
    [[ ! -e "$output.part" ]] || fail "a run's file was made"
    [[ $(cat "$output") == $'yesterday\r' ]] || fail "the output changed"
    ;;
  settings)
    cli=${!#}
    runner=("${@:1:$#-1}")
    folder="$work/Program Files/Quorvane"
    mkdir -p "$folder"
    cp "$cli" "$folder/"
    lock_folder "$folder"
    told() {  # what the command line says about the missing origin
      local code=0
      LANG=C LC_ALL= "${runner[@]}" "$folder/$(basename "$cli")" --kind MS --prefectures 13 \
        --output "$(windows_path "$work/out.csv")" 2>"$work/err.txt" || code=$?
      [[ $code == 2 ]] || fail "exit code $code, not 2: $(cat "$work/err.txt")"
      tr -d '\r' <"$work/err.txt"
    }
    message=$(told)
    echo "a folder the user cannot write: $message" | head -6
    grep -qi 'AppData\\Roaming\\Quorvane\\qvn.ini' <<<"$message" ||
      fail "not under %APPDATA%\\Quorvane: $message"
    unlock_folder "$folder"
    printf '[Register]\r\nOrigin=\r\n' >"$folder/qvn.ini"
    lock_folder "$folder"
    message=$(told)
    echo "with a qvn.ini beside it: $message" | head -6
    grep -qF 'Quorvane\qvn.ini' <<<"$message" && ! grep -qi 'AppData' <<<"$message" ||
      fail "the qvn.ini beside the program is not the one used: $message"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS: $mode"
