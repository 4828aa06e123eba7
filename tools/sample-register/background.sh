# Sourced by scripts that run the sample register in the background.
#
#   start_sample_register [server options...]
#
# starts it, waits until it listens and sets SAMPLE_ORIGIN (https://127.0.0.1:port)
# and SAMPLE_STATE (its folder: cert.pem, requests.log). The register is
# stopped and its folder removed when the script exits.

start_sample_register() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  SAMPLE_STATE=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-register-XXXXXX")
  python3 "$here/sample_register.py" --state-dir "$SAMPLE_STATE" "$@" >"$SAMPLE_STATE/stdout" &
  SAMPLE_PID=$!
  trap stop_sample_register EXIT
  for _ in $(seq 100); do
    grep -q '^READY ' "$SAMPLE_STATE/stdout" 2>/dev/null && break
    sleep 0.1
  done
  local port
  port=$(awk '/^READY /{print $2}' "$SAMPLE_STATE/stdout")
  if [[ -z "$port" ]]; then
    echo "the sample register did not start" >&2
    return 1
  fi
  SAMPLE_ORIGIN="https://127.0.0.1:$port"
}

stop_sample_register() {
  kill "$SAMPLE_PID" 2>/dev/null || true
  wait "$SAMPLE_PID" 2>/dev/null || true
  rm -rf "$SAMPLE_STATE"
}
