#!/usr/bin/env bash
# quorvane-cli.exe under Wine beside the Linux quorvane-cli, both against one
# sample register: for the same criteria they end with the same exit code and
# write the same bytes. The register lists few rows per search, so the
# registration-number ranges are read too, and answers one prefecture with its
# failure page. The Windows side writes to a file with a Japanese name.
#
#   cli_parity.sh SOURCE_DIR LINUX_CLI RUNNER... WINDOWS_CLI
#
# RUNNER is the command that starts a Windows program (Wine in its prefix).
set -euo pipefail

source_dir=$1
linux_cli=$2
shift 2
windows_cli=${!#}
runner=("${@:1:$#-1}")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[[ -x "$linux_cli" ]] || fail "no Linux command line at $linux_cli (build the Linux side first)"

windows_path() {  # a Linux path as Wine's Z: drive shows it
  local path=$1
  echo "Z:${path//\//\\}"
}

source "$source_dir/tools/sample-register/background.sh"
# Wine's HTTPS takes a certificate for a host name, not for an address.
start_sample_register --host-name localhost --search-limit 4 --failure-prefectures 47
origin="https://localhost:${SAMPLE_ORIGIN##*:}"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-parity-XXXXXX")
trap 'stop_sample_register; rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"

compare() {  # name kind prefectures expected-exit
  local name=$1 kind=$2 prefectures=$3 expected=$4
  local linux_out="$work/linux/$name.csv"
  local windows_out="$work/windows/$name 出力.csv"
  local linux_status=0 windows_status=0

  LC_ALL=C.UTF-8 "$linux_cli" --kind "$kind" --prefectures "$prefectures" --origin "$origin" \
    --ca-file "$SAMPLE_STATE/cert.pem" --output "$linux_out" \
    2>"$work/linux/$name.err" &
  local linux_pid=$!
  "${runner[@]}" "$windows_cli" --kind "$kind" --prefectures "$prefectures" --origin "$origin" \
    --ca-file "$(windows_path "$SAMPLE_STATE/cert.pem")" \
    --output "$(windows_path "$windows_out")" 2>"$work/windows/$name.err" || windows_status=$?
  wait "$linux_pid" || linux_status=$?

  if [[ $linux_status -ne $expected || $windows_status -ne $expected ]]; then
    cat "$work/linux/$name.err" "$work/windows/$name.err" >&2
    fail "$name: exit codes Linux $linux_status, Windows $windows_status, expected $expected"
  fi
  # A run that met the failure page leaves its rows in FILE.part only.
  if [[ $expected -eq 3 ]]; then
    linux_out+=.part
    windows_out+=.part
  fi
  [[ -s "$linux_out" ]] || fail "$name: Linux wrote no $linux_out"
  [[ -s "$windows_out" ]] || fail "$name: Windows wrote no $windows_out"
  cmp "$linux_out" "$windows_out" || fail "$name: the files differ"
  echo "$name: exit $expected, $(($(wc -l <"$linux_out") - 1)) row(s), identical"
}

compare condominium MS 13,27 0
compare rental CT 13,27 0
compare failure-page MS 13,47 3
