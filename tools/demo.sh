#!/usr/bin/env bash
# A whole retrieval of both registers, offline: starts the bundled sample
# register, runs quorvane-cli against it and tells where the CSV files are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/demo-out"
mkdir -p "$out"

source "$root/tools/sample-register/background.sh"
# A small limit of rows per search, so that 東京都 and 北海道 are read in
# registration-number ranges as a big prefecture of the real register is.
start_sample_register --search-limit 4
origin=$SAMPLE_ORIGIN
state=$SAMPLE_STATE
echo "Sample register listening at $origin"

retrieve() {  # kind prefectures file
  echo
  echo "== quorvane-cli --kind $1 --prefectures $2"
  local status=0
  "$build/quorvane-cli" --kind "$1" --prefectures "$2" --origin "$origin" \
    --ca-file "$state/cert.pem" --output "$out/$3" || status=$?
  echo "exit code $status; $(($(wc -l <"$out/$3") - 1)) row(s) in $out/$3"
  echo "first rows (converted to UTF-8 for display):"
  head -n 3 "$out/$3" | iconv -f CP932 -t UTF-8 | sed 's/^/  /'
  return 0
}

retrieve MS 1,13,27,47 condominium-managers.csv
retrieve CT 1,13,27,47 rental-housing-managers.csv

echo
echo "CSV files (Shift-JIS, CR LF):"
echo "  $out/condominium-managers.csv"
echo "  $out/rental-housing-managers.csv"
