#!/usr/bin/env bash
# The window against the bundled sample register, offline: starts the sample
# register, gives a copy of the program a folder of its own (BUILD/demo-window)
# whose qvn.ini points at it, runs the window and stops the register when the
# window has closed. Builds nothing.
#
#   tools/demo-window.sh [BUILD]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[[ -x "$build/quorvane" ]] || { echo "no $build/quorvane: build it first (make build)" >&2; exit 1; }

folder="$build/demo-window"
mkdir -p "$folder"
cp "$build/quorvane" "$folder/quorvane"

source "$root/tools/sample-register/background.sh"
start_sample_register
origin=$SAMPLE_ORIGIN
state=$SAMPLE_STATE

# The register part of qvn.ini changes with every start (new port, new
# certificate); the criteria that the window saved last time stay. A new file
# starts with 東京都 checked.
python3 - "$folder/qvn.ini" "$origin" "$state/cert.pem" <<'EOF'
import re
import sys
from pathlib import Path

path, origin, ca_file = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
if path.exists():
    text = path.read_bytes().decode("cp932")
else:
    text = "[Config]\r\nArea=" + "0" * 12 + "1" + "0" * 34 + "\r\n"
text = re.sub(r"(?ims)^\[Register\][^\[]*", "", text)
if text and not text.endswith("\r\n"):
    text += "\r\n"
text += f"[Register]\r\nOrigin={origin}\r\nCAFile={ca_file}\r\n"
path.write_bytes(text.encode("cp932"))
EOF

echo "Sample register listening at $origin"
echo "Window folder: $folder (its qvn.ini points at the sample register)"
echo "Pick a prefecture such as 東京都, 大阪府, 北海道 or 沖縄県 and press 取得開始 (Alt+R)."
status=0
"$folder/quorvane" || status=$?
[[ $status -eq 1 ]] && echo "Quorvane is already running (one copy per login)." >&2
exit "$status"
