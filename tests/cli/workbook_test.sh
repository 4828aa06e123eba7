#!/usr/bin/env bash
# quorvane-cli writes a workbook that holds what the CSV file of the same run
# holds, for both kinds, against the sample register with a few values the
# workbook must keep as text or read in an edge form (元年, no amount), a byte
# that is no CP932 character, a byte pair CP932 assigns none and a value longer
# than a cell holds.
# Usage: workbook_test.sh PYTHON_WITH_OPENPYXL [RUNNER...] QUORVANE_CLI
# RUNNER starts a Windows program (Wine in its prefix); the program then gets
# its paths as Wine's Z: drive shows them and writes under a Japanese name.
set -euo pipefail
python=$1
shift
cli=${!#}
runner=("${@:1:$#-1}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-workbook-XXXXXX")
trap 'rm -rf "$work"' EXIT

program_path() {  # a Linux path as the program sees it
  local path=$1
  if [[ ${#runner[@]} -eq 0 ]]; then echo "$path"; else echo "Z:${path//\//\\}"; fi
}

"$python" - "$root/tools/sample-register/data/businesses.json" "$work/data.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
ms = [b for b in data["businesses"] if b["kind"] == "MS"]
ct = [b for b in data["businesses"] if b["kind"] == "CT"]
ms[0]["first_registered"] = "令和元年５月１日"
ms[1].update(first_registered="不明", capital="非公開", assets="")
ms[2].update(capital="1億円", name='株式会社"引用"管理, 本社')
# A byte that is no CP932 character, written as "?" in the CSV file.
ms[3]["rep"] += "\udcff"
# A value longer than a workbook cell holds, and a byte pair CP932 assigns no
# character: both kept whole in the CSV file, cut and "?" in the workbook.
ms[4]["rep"] = "長" * 40000
ms[2]["rep"] += "\udc85@"
ct[0].update(valid_to="令和８年２月３０日", first_registered="平成元年１月８日")
json.dump(data, open(sys.argv[2], "w", encoding="utf-8"))
PY

source "$root/tools/sample-register/background.sh"
# Wine's Internet API takes a certificate for a host name, not for an address.
start_sample_register --host-name localhost --data "$work/data.json"
origin="https://localhost:${SAMPLE_ORIGIN##*:}"
# With --changes the run keeps its rows as CSV beside the workbook: the CSV
# file of the same run. The kinds run side by side; the pauses are real.
prefectures=01,13
check() {  # kind
  local code=0 name="$1 一覧"
  "${runner[@]}" "$cli" --kind "$1" --prefectures "$prefectures" --origin "$origin" \
    --ca-file "$(program_path "$SAMPLE_STATE/cert.pem")" --quiet --changes \
    --output "$(program_path "$work/$name.xlsx")" 2>"$work/$1.err" || code=$?
  # 北海道 announces rows no search lists: the run is incomplete (4).
  [[ $code == 4 ]] || { cat "$work/$1.err"; echo "$1: exit code $code"; return 1; }
  if [[ $1 == MS ]] && ! grep -q '32,767.*…［以下省略］' "$work/$1.err"; then
    cat "$work/$1.err"; echo "MS: the cut cell was not told"; return 1
  fi
  "$python" "$here/workbook_check.py" "$work/$name.csv" "$work/$name.xlsx" "$work/data.json" \
    "$1" "$prefectures"
}
check MS &
ms=$!
status=0
check CT || status=1
wait $ms || status=1
exit $status
