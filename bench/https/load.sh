#!/bin/bash
# HTTPS beside plain HTTP in one run, on loopback, with the server alone
# (bench/https/https_serve: a 4 KiB page from memory) and an ECDSA P-256
# certificate of a test CA made here by openssl:
#  1. wrk at CONNECTIONS keep-alive connections: plain HTTP, HTTPS, and HTTPS
#     with a Basic login (every request carries it; the server checks it, with
#     Argon2id, once per connection: a check per request would cap the rate at
#     a few dozen per second). Requests per second and the 99th percentile
#     latency. wrk runs on the same cores and does its own TLS work.
#  2. full TLS handshakes: openssl s_time -new for HANDSHAKE_TIME seconds; the
#     server's CPU time (from /proc) divided by the handshakes it completed.
# Needs wrk (Debian's, built with OpenSSL) and openssl.
#
# Environment: BUILD (build directory, default build), CONNECTIONS (50),
# DURATION (10s), THREADS (2), HANDSHAKE_TIME (5).
set -euo pipefail

cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
CONNECTIONS=${CONNECTIONS:-50}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-2}
HANDSHAKE_TIME=${HANDSHAKE_TIME:-5}

for tool in wrk openssl; do
    command -v "$tool" >/dev/null || { echo "load.sh: $tool is missing" >&2; exit 1; }
done
cmake --build "$BUILD" --target https_serve hoxmonctl >/dev/null

WORK=$(mktemp -d /tmp/hox-https-XXXXXX)
SERVER=""
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=bench CA" -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
echo "subjectAltName=DNS:localhost,IP:127.0.0.1" >"$WORK/ext"
openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" \
    -set_serial 1 -days 2 -extfile "$WORK/ext" -out "$WORK/server.pem" 2>/dev/null
echo geheim | "$BUILD/bin/hoxmonctl" user add "$WORK/users" owner >/dev/null
AUTH="Authorization: Basic $(printf 'owner:geheim' | base64)"

mkfifo "$WORK/stdin"
"$BUILD/bin/https_serve" "$WORK/server.pem" "$WORK/server.key" "$WORK/users" \
    <"$WORK/stdin" >"$WORK/ports" 2>"$WORK/log" &
SERVER=$!
exec 3>"$WORK/stdin"
for _ in $(seq 500); do
    [ "$(wc -l <"$WORK/ports")" -ge 3 ] && break
    sleep 0.01
done
PLAIN=$(sed -n 's/^plain //p' "$WORK/ports")
TLS=$(sed -n 's/^tls //p' "$WORK/ports")
LOGIN=$(sed -n 's/^login //p' "$WORK/ports")

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$SERVER/stat"; }

load() {
    local name=$1
    shift
    local out before after
    before=$(cpu_ticks)
    out=$(wrk -t "$THREADS" -c "$CONNECTIONS" -d "$DURATION" --latency "$@")
    after=$(cpu_ticks)
    local rps p99 non2xx requests cpu
    rps=$(awk '/^Requests\/sec/ { print $2 }' <<<"$out")
    p99=$(awk '$1 == "99%" { print $2 }' <<<"$out")
    non2xx=$(awk '/Non-2xx/ { print $NF }' <<<"$out")
    requests=$(awk '/requests in/ { print $1 }' <<<"$out")
    # The server's own CPU per request, which wrk's share of the cores does
    # not blur.
    cpu=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN { printf "%.1f", 1e6 * t / hz / n }')
    printf "%-14s %10s req/s   p99 %8s   non-2xx %s   server CPU %s us/request\n" \
        "$name" "$rps" "$p99" "${non2xx:-0}" "$cpu"
    echo "$rps" >"$WORK/rps.$name"
}

echo "== $CONNECTIONS keep-alive connections, $DURATION, a 4 KiB page"
load plain "http://127.0.0.1:$PLAIN/"
load https "https://127.0.0.1:$TLS/"
load https-login -H "$AUTH" "https://127.0.0.1:$LOGIN/"
awk -v p="$(cat "$WORK/rps.plain")" -v t="$(cat "$WORK/rps.https")" \
    -v l="$(cat "$WORK/rps.https-login")" \
    'BEGIN { printf "https / plain: %.2f   https with login / plain: %.2f\n", t / p, l / p }'

echo "== full TLS handshakes (ECDSA P-256), ${HANDSHAKE_TIME}s of openssl s_time -new"
before=$(cpu_ticks)
out=$(openssl s_time -connect "127.0.0.1:$TLS" -new -time "$HANDSHAKE_TIME" 2>/dev/null)
after=$(cpu_ticks)
count=$(sed -n 's/^\([0-9]*\) connections in .*/\1/p' <<<"$out" | head -1)
hz=$(getconf CLK_TCK)
awk -v c="$count" -v t=$((after - before)) -v hz="$hz" \
    'BEGIN { printf "%d handshakes, server CPU %.3f ms per handshake\n", c, 1000 * t / hz / c }'
echo "== the server's log"
cat "$WORK/log"
