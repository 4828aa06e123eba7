#!/usr/bin/env bash
# Runs a program beside a real TLS server: nginx from the system, started by
# this script on a free port of 127.0.0.1 with a configuration of its own (no
# system service, no privileged port), in front of the plain-HTTP test server.
# nginx presents a leaf for localhost together with the intermediate that
# signed it; the root that signed the intermediate is handed to the program
# alone, as a CA file would hold it. The program learns:
#   QV_CHAIN_ORIGIN   https://localhost:PORT
#   QV_CHAIN_ROOT     the root's certificate (PEM)
#   QV_CHAIN_OTHER    a root that signed nothing here (PEM)
#   QV_CHAIN_LEAF     the leaf's certificate alone, without the intermediate (PEM)
# Paths are Windows paths under Wine.
# Usage: with_tls_chain.sh SERVER_SCRIPT native - PROGRAM [ARGS...]
#        with_tls_chain.sh SERVER_SCRIPT WINE_RUN PREFIX PROGRAM [ARGS...]
set -euo pipefail
server_script=$1 wine_run=$2 prefix=$3
source "$(dirname "$0")/../support/ready_line.sh"
shift 3

nginx=$(command -v nginx || echo /usr/sbin/nginx)
state=$(mktemp -d "${TMPDIR:-/tmp}/qv-tls-chain-XXXXXX")
server= proxy=
cleanup() {
  [[ -n "$proxy" ]] && { kill "$proxy" 2>/dev/null || true; wait "$proxy" 2>/dev/null || true; }
  [[ -n "$server" ]] && { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  rm -rf "$state"
}
trap cleanup EXIT

python3 "$server_script" --state-dir "$state" --plain >"$state/stdout" &
server=$!
plain_port=$(wait_for_ready "$state/stdout" "$server") ||
  { echo "with_tls_chain.sh: the test server did not start" >&2; exit 1; }

# root -> intermediate -> leaf (localhost), and an unrelated root.
cd "$state"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key root.key; key other.key; key intermediate.key; key leaf.key
ca_ext="basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash"
openssl req -x509 -new -key root.key -days 2 -subj "/CN=Quorvane Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out root.pem 2>/dev/null
openssl req -x509 -new -key other.key -days 2 -subj "/CN=Quorvane Other Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out other.pem 2>/dev/null
openssl req -new -key intermediate.key -subj "/CN=Quorvane Test Intermediate" -out intermediate.csr
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial -days 2 \
  -extfile <(printf '%s\nauthorityKeyIdentifier=keyid\n' "$ca_ext") -out intermediate.pem 2>/dev/null
openssl req -new -key leaf.key -subj "/CN=localhost" -out leaf.csr
openssl x509 -req -in leaf.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial -days 2 \
  -extfile <(printf '%s\n' "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" \
    "subjectAltName=DNS:localhost" "authorityKeyIdentifier=keyid") -out leaf.pem 2>/dev/null
cat leaf.pem intermediate.pem >chain.pem

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p temp
cat >nginx.conf <<CONF
daemon off;
master_process off;
pid $state/nginx.pid;
error_log $state/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $state/temp/body;
  proxy_temp_path $state/temp/proxy;
  fastcgi_temp_path $state/temp/fastcgi;
  uwsgi_temp_path $state/temp/uwsgi;
  scgi_temp_path $state/temp/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $state/chain.pem;
    ssl_certificate_key $state/leaf.key;
    location / {
      proxy_pass http://127.0.0.1:$plain_port;
      proxy_set_header Host \$http_host;
    }
  }
}
CONF
"$nginx" -p "$state" -c "$state/nginx.conf" &
proxy=$!
for _ in $(seq 100); do
  if python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
cd - >/dev/null

export QV_CHAIN_ORIGIN="https://localhost:$port"
if [[ "$wine_run" == native ]]; then
  export QV_CHAIN_ROOT="$state/root.pem" QV_CHAIN_OTHER="$state/other.pem" QV_CHAIN_LEAF="$state/leaf.pem"
  "$@"
else
  windows="Z:${state//\//\\}"
  export QV_CHAIN_ROOT="$windows\\root.pem" QV_CHAIN_OTHER="$windows\\other.pem"
  export QV_CHAIN_LEAF="$windows\\leaf.pem"
  "$wine_run" "$prefix" "$@"
fi
