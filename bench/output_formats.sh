#!/usr/bin/env bash
# The workbook against the CSV file for the same rows: size, write time and
# peak memory for 400, 4,000 and 50,000 businesses (about 1.5 office rows
# each, as the sample register's generator invents them). Only the writing is
# measured; a retrieval's pauses would dwarf it (bench/large_retrieval.sh).
# Usage: bench/output_formats.sh [build-dir] [counts...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
counts=("${@:-400 4000 50000}")
read -r -a counts <<<"${counts[*]}"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%-10s %6s %-5s %11s %8s %9s %10s %10s %9s\n' businesses rows format bytes write_s \
  peak_kib size_ratio time_ratio peak_diff
for count in "${counts[@]}"; do
  for format in csv xlsx; do
    /usr/bin/time -f '%e %M' -o "$work/time-$format" "$build/bench/quorvane-output-bench" \
      "$format" "$count" "$work/out.$format"
    read -r seconds peak <"$work/time-$format"
    eval "bytes_$format=$(stat -c %s "$work/out.$format") seconds_$format=$seconds peak_$format=$peak"
  done
  rows=$(($(wc -l <"$work/out.csv") - 1))
  for format in csv xlsx; do
    bytes_var=bytes_$format seconds_var=seconds_$format peak_var=peak_$format
    awk -v b="$count" -v r="$rows" -v f="$format" -v size="${!bytes_var}" -v s="${!seconds_var}" \
      -v m="${!peak_var}" -v size0="$bytes_csv" -v s0="$seconds_csv" -v m0="$peak_csv" 'BEGIN {
        printf "%-10d %6d %-5s %11d %8.2f %9d %10.2f %10s %9s\n", b, r, f, size, s, m,
          size / size0, (s0 > 0 ? sprintf("%.1f", s / s0) : "-"),
          sprintf("%+d", m - m0) }'
  done
done
