#!/usr/bin/env bash
# The manifest built into quorvane.exe declares Windows 7, 8, 8.1 and 10/11 as
# supported systems, so that Windows 10 and 11 report 10.0 to the program (and
# it offers taskbar progress there), and asks for common controls version 6.
#   manifest_test.sh QUORVANE_EXE
set -euo pipefail
exe=$1
declare -A systems=(
  [35138b9a-5d96-4fbd-8e2d-a2440225f93a]="Windows 7"
  [4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38]="Windows 8"
  [1f676c76-80e1-4239-95bb-83d0f6d0da78]="Windows 8.1"
  [8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a]="Windows 10 and 11"
)
# The resource holds the manifest's text as it is.
manifest=$(tr -d '\0' <"$exe" | sed -n '/<assembly /,/<\/assembly>/p' | head -c 20000 || true)
[[ -n "$manifest" ]] || { echo "FAIL: no manifest in $exe" >&2; exit 1; }
status=0
for id in "${!systems[@]}"; do
  grep -qi "supportedOS Id=\"{$id}\"" <<<"$manifest" ||
    { echo "FAIL: the manifest does not declare ${systems[$id]}" >&2; status=1; }
done
grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
  { echo "FAIL: the manifest does not ask for common controls 6" >&2; status=1; }
((status == 0)) && echo "PASS: Windows 7 to 11 declared, common controls 6"
exit $status
