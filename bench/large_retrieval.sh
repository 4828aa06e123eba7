#!/usr/bin/env bash
# A retrieval of a generated register of 40 and of 400 businesses (about 1.5
# office rows each) against the sample register: requests per row, wall time
# over the pacing floor of fetching both pages for every row (500 ms per
# search, 500 ms per summary page, 300 ms per office page), CPU time per
# business and peak memory. Takes about six minutes: the pauses are real.
# Usage: bench/large_retrieval.sh [build-dir] [counts...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
counts=("${@:-40 400}")
read -r -a counts <<<"${counts[*]}"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/tools/sample-register/background.sh"

printf '%-10s %5s %8s %9s %8s %10s %7s %11s %9s\n' businesses rows requests req_per_row \
  wall_s floor_s ratio cpu_ms_per_b peak_kib
for count in "${counts[@]}"; do
  python3 "$root/tools/sample-register/generate_businesses.py" "$count" "$work/data-$count.json"
  start_sample_register --data "$work/data-$count.json"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/quorvane-cli" --kind MS \
    --prefectures 13,14,23,27 --origin "$SAMPLE_ORIGIN" --ca-file "$SAMPLE_STATE/cert.pem" \
    --quiet --output "$work/out-$count.csv" 2>/dev/null || true
  read -r wall user sys peak <"$work/time"
  posts=$(grep -c '^POST ' "$SAMPLE_STATE/requests.log" || true)
  gets=$(grep -c '^GET ' "$SAMPLE_STATE/requests.log" || true)
  stop_sample_register
  rows=$(($(wc -l <"$work/out-$count.csv") - 1))
  # Both pages for every row, as a walk without the page cache fetches them.
  floor=$(awk -v p="$posts" -v r="$rows" 'BEGIN { printf "%.1f", (p * 500 + r * 800) / 1000 }')
  awk -v b="$count" -v r="$rows" -v q=$((posts + gets)) -v w="$wall" -v f="$floor" \
    -v u="$user" -v s="$sys" -v m="$peak" 'BEGIN {
      printf "%-10d %5d %8d %9.2f %8.1f %10.1f %7.3f %11.2f %9d\n",
        b, r, q, q / r, w, f, w / f, (u + s) * 1000 / b, m }'
done
