#!/bin/sh
# Loads the running service with wrk on loopback, beside nginx serving the
# same bytes as static files: a page with ten placeholders and a "ValueArray"
# request for three monitors, at each number of keep-alive connections of
# LOADS. Prints per load and server the requests per second, the 99th
# percentile latency, the answers that were not 2xx, wrk's socket errors and
# the service's log lines per second; then the service's resident memory idle
# and at its peak. Needs Debian's wrk and nginx; nginx runs as the current
# user on a temporary configuration and is stopped at the end, as is the
# service.
#
# Environment: BUILD (build directory, default build), BASELINE (the bin/
# directory of another build, e.g. of the main branch, loaded the same way in
# the same run), LOADS (connection counts, default "50 1000 2000 10000"),
# DURATION (10s), THREADS (2), ROUNDS (1: each server loaded once per load;
# more gives the median of as many rounds, in which the servers take turns, so
# that a slow spell of a shared machine does not fall on one server alone).
set -eu

cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
BASELINE=${BASELINE:-}
LOADS=${LOADS:-50 1000 2000 10000}
DURATION=${DURATION:-10s}
THREADS=${THREADS:-2}
ROUNDS=${ROUNDS:-1}
SERVICE_PORT=${SERVICE_PORT:-18481}
NGINX_PORT=${NGINX_PORT:-18482}
BASELINE_PORT=${BASELINE_PORT:-18483}

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
    command -v "$tool" >/dev/null 2>&1 || { echo "load.sh: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$BUILD/bin/hoxmondata" ] || { echo "load.sh: build $BUILD/bin/hoxmondata first" >&2; exit 1; }
[ -z "$BASELINE" ] || [ -x "$BASELINE/hoxmondata" ] || { echo "load.sh: no $BASELINE/hoxmondata" >&2; exit 1; }

WORK=$(mktemp -d /tmp/hox-load-XXXXXX)
chmod 755 "$WORK"
. bench/pages/service.sh
raise_file_limit
SERVICE=""
OLD=""
NGINX=""
cleanup() {
    for pid in $SERVICE $OLD $NGINX; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

prepare_service "$WORK/service" "$SERVICE_PORT"
start_service "$BUILD/bin/hoxmondata" "$WORK/service" "$SERVICE_PORT" "$WORK/service.log"
SERVICE=$STARTED
SERVICE_URL="http://127.0.0.1:$SERVICE_PORT"
SERVICE_IDLE=$(rss_kb "$SERVICE")
if [ -n "$BASELINE" ]; then
    prepare_service "$WORK/baseline" "$BASELINE_PORT"
    start_service "$BASELINE/hoxmondata" "$WORK/baseline" "$BASELINE_PORT" "$WORK/baseline.log"
    OLD=$STARTED
    OLD_IDLE=$(rss_kb "$OLD")
fi

# nginx serves what the service answered, byte for byte.
mkdir -p "$WORK/static"
VALUES="/values.hox?Format=json&Monitor=12-13-20"
curl -fs -o "$WORK/static/index.html" "$SERVICE_URL/"
curl -fs -o "$WORK/static/values.json" "$SERVICE_URL$VALUES"
start_nginx "$NGINX_PORT"
NGINX=$STARTED
NGINX_URL="http://127.0.0.1:$NGINX_PORT"

# load URL CONNECTIONS [LOG]: runs wrk; prints "requests-per-second
# p99-in-ms non-2xx socket-errors log-lines-per-second", the last from the
# lines LOG grew by meanwhile.
load() {
    before=0
    [ -z "${3:-}" ] || before=$(wc -l <"$3")
    wrk -t"$THREADS" -c"$2" -d"$DURATION" --timeout 10s --latency "$1" >"$WORK/wrk.out" 2>&1 || true
    lines=0
    [ -z "${3:-}" ] || lines=$(($(wc -l <"$3") - before))
    awk -v lines="$lines" -v duration="${DURATION%s}" '
        function ms(v) {
            if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
            if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
            if (v ~ /s$/)  { sub(/s$/, "", v);  return v * 1000 }
            return v
        }
        /Requests\/sec:/ { rps = $2 }
        /^ +99%/ { p99 = ms($2) }
        /Non-2xx/ { bad = $NF }
        /Socket errors:/ { gsub(/,/, ""); errors = $4 + $6 + $8 + $10 }
        END { printf "%.0f %.1f %d %d %.0f\n", rps, p99, bad, errors, lines / duration }
    ' "$WORK/wrk.out"
}

row() {
    printf '%-26s %-11s %9s %9s %9s %9s %9s\n' "$@"
}

# median FILE: of the result lines of load in FILE, the median requests per
# second and p99, the sums of non-2xx answers and socket errors, the mean log
# lines per second.
median() {
    middle=$(( ($(wc -l <"$1") + 1) / 2 ))
    rps=$(cut -d' ' -f1 "$1" | sort -n | sed -n "${middle}p")
    p99=$(cut -d' ' -f2 "$1" | sort -n | sed -n "${middle}p")
    awk -v rps="$rps" -v p99="$p99" '{ bad += $3; errors += $4; lines += $5 }
        END { printf "%s %s %d %d %.0f\n", rps, p99, bad, errors, lines / NR }' "$1"
}

echo "wrk: $THREADS threads, keep-alive connections, $DURATION per run, loopback; $(nproc) cores"
[ "$ROUNDS" -eq 1 ] || echo "median of $ROUNDS rounds, the servers taking turns within each round"
row load server "req/s" "p99 ms" "non-2xx" "sock err" "log/s"
for connections in $LOADS; do
    for target in "/" "$VALUES"; do
        name=$([ "$target" = "/" ] && echo "page" || echo "ValueArray")
        name="$name, $connections conn"
        rm -f "$WORK/rounds.hox" "$WORK/rounds.old" "$WORK/rounds.nginx"
        round=0
        while [ $round -lt "$ROUNDS" ]; do
            load "$SERVICE_URL$target" "$connections" "$WORK/service.log" >>"$WORK/rounds.hox"
            if [ -n "$BASELINE" ]; then
                load "http://127.0.0.1:$BASELINE_PORT$target" "$connections" "$WORK/baseline.log" \
                    >>"$WORK/rounds.old"
            fi
            load "$NGINX_URL$target" "$connections" >>"$WORK/rounds.nginx"
            round=$((round + 1))
        done
        set -- $(median "$WORK/rounds.hox")
        row "$name" hoxmondata "$1" "$2" "$3" "$4" "$5"
        HOX_RPS=$1
        if [ -n "$BASELINE" ]; then
            set -- $(median "$WORK/rounds.old")
            row "" baseline "$1" "$2" "$3" "$4" "$5"
        fi
        set -- $(median "$WORK/rounds.nginx")
        row "" nginx "$1" "$2" "$3" "$4" "-"
        echo "$(printf '%-26s' '') hoxmondata / nginx: $(awk "BEGIN { printf \"%.2f\", $HOX_RPS / ($1 + 0.001) }")"
    done
done

echo "resident memory of hoxmondata: idle $SERVICE_IDLE KiB, peak $(rss_kb "$SERVICE" VmHWM) KiB"
if [ -n "$BASELINE" ]; then
    echo "resident memory of baseline:   idle $OLD_IDLE KiB, peak $(rss_kb "$OLD" VmHWM) KiB"
fi
