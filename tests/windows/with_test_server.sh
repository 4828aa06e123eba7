#!/usr/bin/env bash
# Runs a Windows test program under Wine beside one of the project's Python
# test servers, which run on Linux. The program learns where the server is
# from the environment:
#   QV_TEST_ORIGIN  https://localhost:PORT (the certificate names localhost)
#   QV_TEST_STATE   the server's state folder as a Windows path (cert.pem,
#                   requests.log, and other-ca.pem: a CA the server's
#                   certificate does not lead to)
# Usage: with_test_server.sh SERVER_SCRIPT WINE_RUN PREFIX PROGRAM [ARGS...]
#        with_test_server.sh SERVER_SCRIPT native - PROGRAM [ARGS...]
# (native: a Linux program, QV_TEST_STATE then a Linux path)
set -euo pipefail
server_script=$1 wine_run=$2 prefix=$3
source "$(dirname "$0")/../support/ready_line.sh"
shift 3

state=$(mktemp -d "${TMPDIR:-/tmp}/qv-wine-server-XXXXXX")
python3 "$server_script" --state-dir "$state" --host-name localhost >"$state/stdout" &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

if ! port=$(wait_for_ready "$state/stdout" "$server"); then
  echo "with_test_server.sh: the test server did not start" >&2
  exit 1
fi
# A second CA of the same shape that the server's certificate does not lead to.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost \
  -keyout "$state/other-key.pem" -out "$state/other-ca.pem" >/dev/null 2>&1
export QV_TEST_ORIGIN="https://localhost:$port"
if [[ "$wine_run" == native ]]; then
  export QV_TEST_STATE="$state"
  "$@"
else
  export QV_TEST_STATE="Z:${state//\//\\}"
  "$wine_run" "$prefix" "$@"
fi
