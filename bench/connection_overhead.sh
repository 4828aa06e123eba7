#!/usr/bin/env bash
# What each page costs beyond the pauses on a network with a round-trip time:
# a retrieval of 40 generated businesses (MS, four prefectures) through
# bench/rtt_relay.py at RTT 0, 20 and 50 ms, against the sample register
# keeping its connections (HTTP/1.1) and closing each one (--close-connections),
# by quorvane-cli on Linux, by quorvane-cli.exe under Wine, and by a plain
# client that keeps its connection (bench/plain_client.py, replaying the same
# requests with the same pauses).
#
# Columns: overhead_ms is (wall time - the pauses) / requests; conns is the
# connections the relay saw for the run; cpu_ms_per_b and peak_kib come from
# /usr/bin/time (for Wine they include Wine's own processes' share that time
# sees, and its start-up is taken off the wall time: measured once with
# --help). csv: whether the run's CSV has the bytes of the first run's, the
# origin (which names the relay's port) set aside.
# Takes about fifteen minutes: the pauses are real. MODES, RTTS and SYSTEMS
# (default "keep close", "0 20 50", "linux windows plain") pick a part.
# Usage: bench/connection_overhead.sh [build-dir] [windows-build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
winbuild=$(cd "${2:-$root/build-windows}" 2>/dev/null && pwd || true)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-conn-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
businesses=40
python3 "$root/tools/sample-register/generate_businesses.py" "$businesses" "$work/data.json"

# Starts a server in the background; once it listens, `port` is its port and
# `pid` its process.
start_server() {
  local out=$1
  shift
  "$@" >"$out" 2>/dev/null &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do
    grep -q '^READY ' "$out" 2>/dev/null && break
    sleep 0.05
  done
  port=$(awk '/^READY /{print $2}' "$out")
}

# The pauses the program kept for the requests in a request log, in seconds.
pauses_of() {
  awk '/^POST /{s+=0.5} /^GET \/TAKKEN\/(msGaiyo|ctGaiyo)/{s+=0.5}
       /^GET \/TAKKEN\/(msJimusyo|ctJimusyo)/{s+=0.3} END {printf "%.3f", s}' "$1"
}
requests_of() { grep -caE '^(GET|POST) ' "$1" || true; }

wine_start=0
if [[ -n "$winbuild" && -f "$winbuild/quorvane-cli.exe" ]]; then
  "$root/cmake/wine-run.sh" "$winbuild/wine" cmd /c exit >/dev/null 2>&1 || true
  /usr/bin/time -f '%e' -o "$work/wine-time" "$root/cmake/wine-run.sh" "$winbuild/wine" \
    "$winbuild/quorvane-cli.exe" --help >/dev/null 2>&1 || true
  wine_start=$(cat "$work/wine-time")
fi

printf '%-8s %-6s %6s %8s %6s %8s %8s %11s %12s %9s %5s\n' system server rtt_ms requests \
  conns wall_s pauses_s overhead_ms cpu_ms_per_b peak_kib csv
read -r -a modes <<<"${MODES:-keep close}"
read -r -a rtts <<<"${RTTS:-0 20 50}"
read -r -a systems <<<"${SYSTEMS:-linux windows plain}"
for mode in "${modes[@]}"; do
  state="$work/register-$mode"
  flags=()
  [[ $mode == close ]] && flags=(--close-connections)
  start_server "$work/register-$mode.out" python3 \
    "$root/tools/sample-register/sample_register.py" --state-dir "$state" \
    --data "$work/data.json" --host-name localhost "${flags[@]}"
  register=$port register_pid=$pid
  for rtt in "${rtts[@]}"; do
    start_server "$work/relay-$mode-$rtt.out" python3 "$root/bench/rtt_relay.py" \
      --target "$register" --rtt-ms "$rtt" --count-file "$work/count"
    relay=$port relay_pid=$pid
    origin="https://localhost:$relay"
    for system in "${systems[@]}"; do
      : >"$state/requests.log"
      : >"$work/count"
      csv="$work/$system-$mode-$rtt.csv"
      case $system in
        linux)
          /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/quorvane-cli" --kind MS \
            --prefectures 13,14,23,27 --origin "$origin" --ca-file "$state/cert.pem" --quiet \
            --output "$csv" >/dev/null 2>&1 || true
          read -r wall user sys peak <"$work/time"
          cp "$state/requests.log" "$work/replay.log"
          ;;
        windows)
          [[ $wine_start == 0 ]] && continue
          winpath() { echo "Z:${1//\//\\}"; }
          /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$root/cmake/wine-run.sh" \
            "$winbuild/wine" "$winbuild/quorvane-cli.exe" --kind MS --prefectures 13,14,23,27 \
            --origin "$origin" --ca-file "$(winpath "$state/cert.pem")" --quiet \
            --output "$(winpath "$csv")" >/dev/null 2>&1 || true
          read -r wall user sys peak <"$work/time"
          wall=$(awk -v w="$wall" -v s="$wine_start" 'BEGIN { printf "%.2f", w - s }')
          ;;
        plain)
          read -r _ wall _ < <(python3 "$root/bench/plain_client.py" --origin "$origin" \
            --ca-file "$state/cert.pem" --log "$work/replay.log")
          user=0 sys=0 peak=0
          cp "$work/replay.log" "$state/requests.log"  # the pauses it kept are the program's
          ;;
      esac
      requests=$(requests_of "$state/requests.log")
      pauses=$(pauses_of "$state/requests.log")
      conns=$(wc -l <"$work/count")
      same=-
      if [[ $system != plain ]]; then
        # The rows name the origin, whose port is the relay's.
        sed "s|$origin|ORIGIN|g" "$csv" >"$csv.same-origin"
        [[ -f "$work/reference.csv" ]] || cp "$csv.same-origin" "$work/reference.csv"
        same=$(cmp -s "$csv.same-origin" "$work/reference.csv" && echo same || echo DIFF)
      fi
      awk -v sy="$system" -v m="$mode" -v r="$rtt" -v q="$requests" -v c="$conns" -v w="$wall" \
        -v p="$pauses" -v u="$user" -v s="$sys" -v k="$peak" -v b="$businesses" -v x="$same" 'BEGIN {
          printf "%-8s %-6s %6d %8d %6d %8.2f %8.2f %11.1f %12s %9s %5s\n", sy, m, r, q, c, w, p,
            (q > 0 ? (w - p) * 1000 / q : 0),
            (sy == "plain" ? "-" : sprintf("%.2f", (u + s) * 1000 / b)), (sy == "plain" ? "-" : k), x }'
    done
    kill "$relay_pid" 2>/dev/null || true
  done
  kill "$register_pid" 2>/dev/null || true
done
