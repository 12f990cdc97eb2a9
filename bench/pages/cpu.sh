#!/bin/sh
# The server's CPU per answered request, beside nginx serving the same bytes,
# for each kind of answer: the page with ten placeholders, a "ValueArray" of
# three monitors, a 4 KiB static file, a 304 for the page asked again with
# its ETag, and an 800x400 PNG graph. Loads each with wrk (one thread,
# keep-alive, loopback) and reads the server's user and system time from
# /proc before and after (all of nginx's processes); prints per kind and
# server the medians over the rounds of the requests per second and of the
# CPU per request in µs, user and system apart. Then, once per kind and
# server, a short run under strace -c counts the system calls per request
# (strace slows the server, so that run's rate means nothing).
#
# CPU per request does not depend on how the two cores are shared between
# the server and wrk, as a rate does; it is the figure to compare.
#
# Environment: BUILD (build directory, default build), KINDS (default "page
# ValueArray static 304 graph"), CONNECTIONS (keep-alive connections of each
# load, default "50 1000"), DURATION (5s), ROUNDS (3; the
# servers take turns within each round), BASELINE (the bin/ directory of
# another build, e.g. of the main branch, measured the same way in the same
# rounds), SYSCALL_SECONDS (2; 0 leaves the
# system calls out). Needs Debian's wrk, nginx and strace.
set -eu

cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
KINDS=${KINDS:-page ValueArray static 304 graph}
CONNECTIONS=${CONNECTIONS:-50 1000}
DURATION=${DURATION:-5s}
ROUNDS=${ROUNDS:-3}
SYSCALL_SECONDS=${SYSCALL_SECONDS:-2}
BASELINE=${BASELINE:-}
SERVICE_PORT=${SERVICE_PORT:-18491}
NGINX_PORT=${NGINX_PORT:-18492}
BASELINE_PORT=${BASELINE_PORT:-18493}

for tool in wrk nginx curl strace; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
    command -v "$tool" >/dev/null 2>&1 || { echo "cpu.sh: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$BUILD/bin/hoxmondata" ] || { echo "cpu.sh: build $BUILD/bin/hoxmondata first" >&2; exit 1; }
[ -z "$BASELINE" ] || [ -x "$BASELINE/hoxmondata" ] || { echo "cpu.sh: no $BASELINE/hoxmondata" >&2; exit 1; }

WORK=$(mktemp -d /tmp/hox-cpu-XXXXXX)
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
head -c 4096 /dev/urandom >"$WORK/service/www/logo.png"
start_service "$BUILD/bin/hoxmondata" "$WORK/service" "$SERVICE_PORT" "$WORK/service.log"
SERVICE=$STARTED
SERVICE_URL="http://127.0.0.1:$SERVICE_PORT"
SERVERS="hoxmondata nginx"
if [ -n "$BASELINE" ]; then
    prepare_service "$WORK/baseline" "$BASELINE_PORT"
    cp "$WORK/service/www/logo.png" "$WORK/baseline/www/logo.png"
    start_service "$BASELINE/hoxmondata" "$WORK/baseline" "$BASELINE_PORT" "$WORK/baseline.log"
    OLD=$STARTED
    SERVERS="hoxmondata baseline nginx"
fi
BASELINE_URL="http://127.0.0.1:$BASELINE_PORT"

# The kinds of answer: name, the service's path, nginx's path (the file it
# serves holds what the service answered).
VALUES="/values.hox?Format=json&Monitor=12-13-20"
GRAPH="/graph.hox?Width=800&Height=400&Monitor=12-13&BackColor=clWhite&GraphColor=clRed-clBlue&Max=100&PicType=png"
mkdir -p "$WORK/static"
curl -fs -o "$WORK/static/index.html" "$SERVICE_URL/"
curl -fs -o "$WORK/static/values.json" "$SERVICE_URL$VALUES"
curl -fs -o "$WORK/static/graph.png" "$SERVICE_URL$GRAPH"
cp "$WORK/service/www/logo.png" "$WORK/static/logo.png"

start_nginx "$NGINX_PORT" \
    'location = /graph.hox { default_type "image/png"; try_files /graph.png =404; }'
NGINX=$STARTED
NGINX_URL="http://127.0.0.1:$NGINX_PORT"

# etag URL: the ETag the answer carries; empty when it carries none.
etag() {
    curl -fs -D - -o /dev/null "$1" | tr -d '\r' | awk 'tolower($1) == "etag:" { print $2 }'
}
SERVICE_ETAG=$(etag "$SERVICE_URL/")
NGINX_ETAG=$(etag "$NGINX_URL/")
BASELINE_ETAG=""
[ -z "$BASELINE" ] || BASELINE_ETAG=$(etag "$BASELINE_URL/")
# status URL ETAG: the status of a request for URL with If-None-Match.
status() {
    curl -s -o /dev/null -w '%{http_code}' -H "If-None-Match: $2" "$1"
}
for check in "$SERVICE_URL/ $SERVICE_ETAG" "$NGINX_URL/ $NGINX_ETAG"; do
    # shellcheck disable=SC2086
    set -- $check
    [ "$(status "$1" "${2:-none}")" = 304 ] || echo "note: $1 asked again with its ETag is not answered 304" >&2
done

# pids SERVER: the processes whose time counts: the service, or nginx's
# master and workers.
pids() {
    case $1 in
    nginx) echo "$NGINX $(pgrep -P "$NGINX" | tr '\n' ' ')" ;;
    baseline) echo "$OLD" ;;
    *) echo "$SERVICE" ;;
    esac
}

# ticks PIDS: the user and system clock ticks the processes have spent.
ticks() {
    for pid in "$@"; do
        cut -d')' -f2 "/proc/$pid/stat"
    done | awk '{ user += $12; kernel += $13 } END { print user, kernel }'
}

# header SERVER KIND: the request header the kind needs, for wrk -H.
header() {
    if [ "$2" = 304 ]; then
        case $1 in
        nginx) echo "If-None-Match: $NGINX_ETAG" ;;
        baseline) echo "If-None-Match: $BASELINE_ETAG" ;;
        *) echo "If-None-Match: $SERVICE_ETAG" ;;
        esac
    else
        echo "X-Bench: 1"
    fi
}

# url SERVER KIND
url() {
    case $1 in
    nginx) base=$NGINX_URL ;;
    baseline) base=$BASELINE_URL ;;
    *) base=$SERVICE_URL ;;
    esac
    case $2 in
    page | 304) echo "$base/" ;;
    ValueArray) echo "$base$VALUES" ;;
    static) echo "$base/logo.png" ;;
    graph) echo "$base$GRAPH" ;;
    esac
}

# measure SERVER KIND CONNECTIONS: one wrk run; prints "requests-per-second
# user-µs-per-request system-µs-per-request answers-of-4xx-or-5xx".
measure() {
    # shellcheck disable=SC2046
    set -- "$1" "$2" "$3" $(ticks $(pids "$1"))
    wrk -t1 -c"$3" -d"$DURATION" --timeout 10s -H "$(header "$1" "$2")" "$(url "$1" "$2")" \
        >"$WORK/wrk.out" 2>&1 || true
    # shellcheck disable=SC2046
    set -- "$@" $(ticks $(pids "$1"))
    awk -v hz="$(getconf CLK_TCK)" -v u0="$4" -v s0="$5" -v u1="$6" -v s1="$7" '
        /requests in/ { requests = $1 }
        /Requests\/sec:/ { rps = $2 }
        /Non-2xx/ { bad = $NF }
        END {
            if (requests == 0) requests = 1
            printf "%.0f %.2f %.2f %d\n", rps, (u1 - u0) * 1e6 / hz / requests,
                (s1 - s0) * 1e6 / hz / requests, bad
        }' "$WORK/wrk.out"
}

# syscalls SERVER KIND: system calls per request over a short run under strace.
syscalls() {
    args=""
    for pid in $(pids "$1"); do args="$args -p $pid"; done
    # shellcheck disable=SC2086
    strace -f -c -o "$WORK/strace.out" $args 2>/dev/null &
    tracer=$!
    sleep 0.5
    wrk -t1 -c50 -d"${SYSCALL_SECONDS}s" --timeout 10s -H "$(header "$1" "$2")" "$(url "$1" "$2")" \
        >"$WORK/wrk.out" 2>&1 || true
    kill -INT "$tracer" 2>/dev/null
    wait "$tracer" 2>/dev/null || true
    requests=$(awk '/requests in/ { print $1 }' "$WORK/wrk.out")
    awk -v requests="${requests:-0}" '
        / total$/ { calls = $4 }
        END { if (requests > 0) printf "%.1f", calls / requests; else printf "-" }' "$WORK/strace.out"
}

# median FILE COLUMN
median() {
    middle=$(( ($(wc -l <"$1") + 1) / 2 ))
    cut -d' ' -f"$2" "$1" | sort -n | sed -n "${middle}p"
}

row() {
    printf '%-22s %-11s %9s %9s %9s %9s %9s %9s\n' "$@"
}

echo "wrk: 1 thread, keep-alive connections, $DURATION per run, loopback; $(nproc) cores; median of $ROUNDS rounds"
row load server "req/s" "user µs" "sys µs" "CPU µs" "calls" "bad"
for connections in $CONNECTIONS; do
    for kind in $KINDS; do
        rm -f "$WORK"/rounds.*
        round=0
        while [ "$round" -lt "$ROUNDS" ]; do
            for server in $SERVERS; do
                measure "$server" "$kind" "$connections" >>"$WORK/rounds.$server"
            done
            round=$((round + 1))
        done
        name="$kind, $connections conn"
        for server in $SERVERS; do
            f="$WORK/rounds.$server"
            user=$(median "$f" 2)
            system=$(median "$f" 3)
            total=$(awk '{ print $2 + $3 }' "$f" | sort -n | sed -n "$(( ($(wc -l <"$f") + 1) / 2 ))p")
            calls="-"
            if [ "$SYSCALL_SECONDS" != 0 ] && [ "$connections" = "$(echo "$CONNECTIONS" | cut -d' ' -f1)" ]; then
                calls=$(syscalls "$server" "$kind")
            fi
            bad=$(awk '{ bad += $4 } END { print bad }' "$f")
            row "$name" "$server" "$(median "$f" 1)" "$user" "$system" "$total" "$calls" "$bad"
            name=""
        done
    done
done
echo "bad: answers of 4xx or 5xx, summed over the rounds"
