#!/bin/sh
# Can cheap clients lock the owner out? Starts the service and lets crowds of
# clients (bench/pages/lockout.py) at it while the owner asks for the page
# every 0.1 s on a new connection: 256 kept-alive clients that each send a
# small request every 25 s; 300, 1,000 and 2,000 clients that each trickle a
# request one byte every 5 s and reconnect when cut off; 10,000 kept-alive
# clients with a request every 10 s. Prints per crowd and server the owner's
# tries, answers 200, their share, 503s, failures (no answer within 5 s),
# the 99th percentile and worst latency of its answers, its longest wait for
# an answer, the service's log lines per second and its peak resident memory.
#
# Environment: BUILD (build directory, default build), BASELINE (the bin/
# directory of another build, e.g. of the main branch, run through the same
# crowds), SECONDS_EACH (how long the owner asks in each crowd, default 30).
set -eu

cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
BASELINE=${BASELINE:-}
SECONDS_EACH=${SECONDS_EACH:-30}
SERVICE_PORT=${SERVICE_PORT:-18484}

command -v curl >/dev/null 2>&1 || { echo "lockout.sh: curl is missing" >&2; exit 1; }
[ -x "$BUILD/bin/hoxmondata" ] || { echo "lockout.sh: build $BUILD/bin/hoxmondata first" >&2; exit 1; }
[ -z "$BASELINE" ] || [ -x "$BASELINE/hoxmondata" ] || { echo "lockout.sh: no $BASELINE/hoxmondata" >&2; exit 1; }

WORK=$(mktemp -d /tmp/hox-lockout-XXXXXX)
. bench/pages/service.sh
raise_file_limit
RUNNING=""
cleanup() {
    [ -z "$RUNNING" ] || { kill "$RUNNING" 2>/dev/null && wait "$RUNNING" 2>/dev/null; }
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# crowds NAME PROGRAM: every crowd against a fresh service.
crowds() {
    while read -r kind clients interval; do
        rm -rf "$WORK/service"
        prepare_service "$WORK/service" "$SERVICE_PORT"
        start_service "$2" "$WORK/service" "$SERVICE_PORT" "$WORK/service.log"
        RUNNING=$STARTED
        python3 bench/pages/lockout.py "$SERVICE_PORT" "$RUNNING" "$WORK/service.log" "$1" \
            "$kind" "$clients" "$interval" "$SECONDS_EACH"
        kill "$RUNNING" && wait "$RUNNING" 2>/dev/null || true
        RUNNING=""
    done <<CROWDS
slow 256 25
trickle 300 0
trickle 1000 0
trickle 2000 0
slow 10000 10
CROWDS
}

echo "the owner asks for the page every 0.1 s for $SECONDS_EACH s per crowd; $(nproc) cores"
echo "(gap: the longest time the owner went without an answer)"
printf '%-34s %-10s %6s %6s %6s %6s %6s %8s %8s %7s %8s %7s\n' crowd server tries "200" share \
    "503" failed "p99 ms" "max ms" "gap s" "log/s" "RSS MB"
crowds hoxmondata "$BUILD/bin/hoxmondata"
[ -z "$BASELINE" ] || crowds baseline "$BASELINE/hoxmondata"
