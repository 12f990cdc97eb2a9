#!/bin/sh
# Loads the running service with wrk on loopback, beside nginx serving the
# same bytes as static files: a page with ten placeholders and a "ValueArray"
# request for three monitors, 50 keep-alive connections for 10 seconds each.
# Prints requests per second, the 99th percentile latency and the ratio to
# nginx. Needs Debian's wrk and nginx; nginx runs as the current user on a
# temporary configuration and is stopped at the end, as is the service.
#
# Environment: BUILD (build directory, default build), DURATION (10s),
# CONNECTIONS (50), THREADS (2).
set -eu

cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-50}
THREADS=${THREADS:-2}
SERVICE_PORT=${SERVICE_PORT:-18481}
NGINX_PORT=${NGINX_PORT:-18482}

for tool in wrk nginx curl; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
    command -v "$tool" >/dev/null 2>&1 || { echo "load.sh: $tool is missing (apt-get install $tool)" >&2; exit 1; }
done
[ -x "$BUILD/bin/hoxmondata" ] || { echo "load.sh: build $BUILD/bin/hoxmondata first" >&2; exit 1; }

WORK=$(mktemp -d /tmp/hox-load-XXXXXX)
chmod 755 "$WORK"
SERVICE=""
NGINX=""
cleanup() {
    [ -n "$SERVICE" ] && kill "$SERVICE" 2>/dev/null && wait "$SERVICE" 2>/dev/null
    [ -n "$NGINX" ] && kill "$NGINX" 2>/dev/null && wait "$NGINX" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The service's program directory: the demo monitors, a page of ten cards.
mkdir -p "$WORK/service/www" "$WORK/static"
cp demo/monitorlist.json "$WORK/service/"
"$BUILD/bin/hoxmonctl" settings set "$WORK/service/settings.dat" WebServerPort="$SERVICE_PORT" >/dev/null
{
    printf '<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>Heizung</title>\n'
    printf '<link rel="stylesheet" href="style.css"></head><body><main class="cards">\n'
    for m in 12 13 20 21 22 23 30 40 41 50; do
        printf '<article class="card"><h3>Monitor %s</h3><p class="value"><span>#[Monitor(%s)<wert>]#</span></p></article>\n' "$m" "$m"
    done
    printf '</main></body></html>\n'
} > "$WORK/service/www/index.html"

"$BUILD/bin/hoxmondata" -dir "$WORK/service" 2>"$WORK/service.log" &
SERVICE=$!
SERVICE_URL="http://127.0.0.1:$SERVICE_PORT"
i=0
until curl -fs -o /dev/null "$SERVICE_URL/"; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "load.sh: the service did not start:" >&2; cat "$WORK/service.log" >&2; exit 1; }
    sleep 0.1
done

# nginx serves what the service answered, byte for byte.
VALUES="/values.hox?Format=json&Monitor=12-13-20"
curl -fs -o "$WORK/static/index.html" "$SERVICE_URL/"
curl -fs -o "$WORK/static/values.json" "$SERVICE_URL$VALUES"
USER_LINE=""
[ "$(id -u)" -eq 0 ] && USER_LINE="user root;"
cat > "$WORK/nginx.conf" <<CONF
$USER_LINE
daemon off;
master_process on;
worker_processes auto;
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $WORK/tmp-body;
    proxy_temp_path $WORK/tmp-proxy;
    fastcgi_temp_path $WORK/tmp-fastcgi;
    uwsgi_temp_path $WORK/tmp-uwsgi;
    scgi_temp_path $WORK/tmp-scgi;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $WORK/static;
        location = / { default_type "text/html; charset=UTF-8"; try_files /index.html =404; }
        location = /values.hox { default_type "application/json; charset=UTF-8"; try_files /values.json =404; }
    }
}
CONF
nginx -p "$WORK" -c "$WORK/nginx.conf" &
NGINX=$!
NGINX_URL="http://127.0.0.1:$NGINX_PORT"
i=0
until curl -fs -o /dev/null "$NGINX_URL/"; do
    i=$((i + 1))
    [ $i -lt 100 ] || { echo "load.sh: nginx did not start:" >&2; cat "$WORK/nginx-error.log" >&2; exit 1; }
    sleep 0.1
done

# Runs wrk on one URL; prints "requests-per-second p99-in-ms".
load() {
    wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --latency "$1" > "$WORK/wrk.out"
    awk '
        function ms(v) {
            if (v ~ /us$/) { sub(/us$/, "", v); return v / 1000 }
            if (v ~ /ms$/) { sub(/ms$/, "", v); return v + 0 }
            if (v ~ /s$/)  { sub(/s$/, "", v);  return v * 1000 }
            return v
        }
        /Requests\/sec:/ { rps = $2 }
        /^ +99%/ { p99 = ms($2) }
        /Non-2xx/ { bad = $NF }
        END { printf "%.0f %.2f %s\n", rps, p99, (bad == "" ? 0 : bad) }
    ' "$WORK/wrk.out"
}

echo "wrk: $THREADS threads, $CONNECTIONS keep-alive connections, $DURATION per run, loopback"
printf '%-24s %14s %14s %7s   %s\n' "request" "hoxmondata" "nginx" "ratio" "p99 hoxmondata / nginx"
for target in "/" "$VALUES"; do
    set -- $(load "$SERVICE_URL$target")
    HOX_RPS=$1 HOX_P99=$2 HOX_BAD=$3
    set -- $(load "$NGINX_URL$target")
    NGX_RPS=$1 NGX_P99=$2
    [ "$HOX_BAD" = 0 ] || echo "load.sh: $HOX_BAD answers of the service were not 2xx" >&2
    name=$([ "$target" = "/" ] && echo "page, 10 placeholders" || echo "ValueArray, 3 monitors")
    printf '%-24s %10s r/s %10s r/s %7s   %s ms / %s ms\n' "$name" "$HOX_RPS" "$NGX_RPS" \
        "$(awk "BEGIN { printf \"%.2f\", $HOX_RPS / $NGX_RPS }")" "$HOX_P99" "$NGX_P99"
done
