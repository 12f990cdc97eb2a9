#!/bin/bash
# Peak memory of the service while CLIENTS clients (default 16) ask at once for
# the largest graph it draws (8192x8192), once as PNG and once as BMP, each in
# a fresh service: its peak resident memory (VmHWM) and how the requests were
# answered (200, or 503 when the memory budget was spent).
#
# Usage: bench/graphs/memory_flood.sh [BIN_DIR] [CLIENTS]   (default build/bin;
# needs hoxmondata and hoxmonctl there, and curl)
set -euo pipefail

bin=${1:-build/bin}
clients=${2:-16}
for program in "$bin/hoxmondata" "$bin/hoxmonctl"; do
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
done

. "$(dirname "$0")/../support/boiler_service.sh"
work=$(mktemp -d /tmp/hox-mem-XXXXXX)
PID=
trap '[[ -n $PID ]] && kill $PID 2>/dev/null; rm -rf "$work"' EXIT
prepare_boiler "$bin" "$work"

flood() {  # $1: PicType
    start_boiler "$bin" "$work"
    local url="http://127.0.0.1:$PORT/graph.hox?Width=8192&Height=8192&Monitor=12"
    url+="&BackColor=clWhite&GraphColor=clRed&Max=100&PicType=$1"
    local start=$(date +%s.%N)
    for ((i = 0; i < clients; i++)); do
        curl -s -o /dev/null -w '%{http_code}\n' --max-time 600 "$url" &
    done >"$work/codes"
    wait $(jobs -p | grep -v "^$PID\$")
    local took=$(echo "$(date +%s.%N) - $start" | bc)
    local hwm=$(awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' /proc/$PID/status)
    kill $PID
    wait $PID 2>/dev/null || true
    PID=
    printf '%-4s %3d clients: peak %5d MB, %5.1f s, answers: %s\n' "$1" "$clients" "$hwm" \
        "$took" "$(sort "$work/codes" | uniq -c | awk '{ printf "%s x %s  ", $1, $2 }')"
}

flood png
flood bmp
