#!/usr/bin/env bash
# Whole command-line runs writing the CSV file and the workbook for the same
# generated register (about 1.5 office rows per business, four prefectures):
# output size, wall time and peak memory of the run, with the pauses between
# requests left out (bench/unpaced_cli.cpp), so most of the time is the sample
# register's. QUIET=1 passes --quiet (no end report, which reads the CSV file).
# Usage: [QUIET=1] bench/workbook_run.sh [build-dir] [counts...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
counts=("${@:-400 4000}")
read -r -a counts <<<"${counts[*]}"
quiet=()
if [[ ${QUIET:-} == 1 ]]; then quiet=(--quiet); fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$root/tools/sample-register/background.sh"

printf '%-10s %6s %-5s %11s %8s %9s %10s %9s\n' businesses rows format bytes wall_s peak_kib \
  size_ratio peak_diff
for count in "${counts[@]}"; do
  python3 "$root/tools/sample-register/generate_businesses.py" "$count" "$work/data.json"
  start_sample_register --data "$work/data.json"
  for format in csv xlsx; do
    /usr/bin/time -f '%e %M' -o "$work/time-$format" "$build/bench/quorvane-cli-unpaced" \
      --kind MS --prefectures 13,14,23,27 --origin "$SAMPLE_ORIGIN" \
      --ca-file "$SAMPLE_STATE/cert.pem" "${quiet[@]}" --output "$work/out.$format" 2>"$work/err-$format" ||
      { tail -3 "$work/err-$format"; exit 1; }
    read -r seconds peak <"$work/time-$format"
    eval "bytes_$format=$(stat -c %s "$work/out.$format") seconds_$format=$seconds peak_$format=$peak"
  done
  stop_sample_register
  rows=$(($(wc -l <"$work/out.csv") - 1))
  for format in csv xlsx; do
    bytes_var=bytes_$format seconds_var=seconds_$format peak_var=peak_$format
    awk -v b="$count" -v r="$rows" -v f="$format" -v size="${!bytes_var}" -v s="${!seconds_var}" \
      -v m="${!peak_var}" -v size0="$bytes_csv" -v m0="$peak_csv" 'BEGIN {
        printf "%-10d %6d %-5s %11d %8.1f %9d %10.2f %9s\n", b, r, f, size, s, m, size / size0,
          sprintf("%+d", m - m0) }'
  done
done
