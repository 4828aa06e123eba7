#!/usr/bin/env bash
# Runs every fuzz target of BUILD for SECONDS each, from the seeds (made from
# the sample register's pages) and the corpus kept in BUILD/fuzz-corpus.
# Prints the executions of each target; fails when a target finds a crash.
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD SECONDS}
seconds=${2:?usage: fuzz/run.sh BUILD SECONDS}
here=$(cd "$(dirname "$0")" && pwd)

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
python3 "$here/make_seeds.py" "$seeds"

status=0
summary=""
for target in fuzz_text fuzz_result_page fuzz_condominium_detail fuzz_rental_detail fuzz_settings; do
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$target.log"
  echo "== $target: ${seconds} s"
  if "$build/$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts" "$corpus" "$seeds/$target" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log and $artifacts)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  summary+=$(printf '%-26s %12s executions  %s' "$target" "${runs:-?}" "$result")$'\n'
done
printf '\n%s' "$summary"
exit "$status"
