#!/usr/bin/env bash
# Wall time of a whole retrieval against the sample register, set against the
# floor that the register's pacing imposes (500 ms per search, 500 ms per
# summary page, 300 ms per office page), and quorvane-cli's peak memory.
# Usage: bench/demo_overhead.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
source "$root/tools/sample-register/background.sh"
start_sample_register
origin=$SAMPLE_ORIGIN
state=$SAMPLE_STATE

printf '%-4s %6s %8s %8s %8s %7s %9s\n' kind rows requests wall_s floor_s ratio peak_kib
for kind in MS CT; do
  : >"$state/requests.log"
  /usr/bin/time -f '%e %M' -o "$state/time" "$build/quorvane-cli" --kind "$kind" \
    --prefectures 1,13,14,23,27,40,47 --origin "$origin" --ca-file "$state/cert.pem" \
    --output "$state/$kind.csv" 2>/dev/null || true
  read -r wall peak <"$state/time"
  posts=$(grep -c '^POST ' "$state/requests.log" || true)
  summaries=$(grep -cE '^GET /TAKKEN/(msGaiyo|ctGaiyo)' "$state/requests.log" || true)
  offices=$(grep -cE '^GET /TAKKEN/(msJimusyo|ctJimusyo)' "$state/requests.log" || true)
  rows=$(($(wc -l <"$state/$kind.csv") - 1))
  floor=$(awk -v p="$posts" -v s="$summaries" -v o="$offices" \
    'BEGIN { printf "%.2f", (p * 500 + s * 500 + o * 300) / 1000 }')
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { printf "%.3f", w / f }')
  printf '%-4s %6d %8d %8s %8s %7s %9s\n' "$kind" "$rows" $((posts + summaries + offices)) \
    "$wall" "$floor" "$ratio" "$peak"
done
