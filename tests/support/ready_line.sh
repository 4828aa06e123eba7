# Sourced by test scripts that start a test server in the background.
#
# wait_for_ready FILE [PID]: waits until the server has written its line
# "READY <port>" into FILE and prints the port. Fails when the server (PID,
# when given) has ended first, or after 30 s.
wait_for_ready() {
  local file=$1 pid=${2:-} port
  for _ in $(seq 300); do
    port=$(awk '/^READY /{print $2; exit}' "$file" 2>/dev/null || true)
    if [[ -n "$port" ]]; then
      echo "$port"
      return 0
    fi
    if [[ -n "$pid" ]] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}
