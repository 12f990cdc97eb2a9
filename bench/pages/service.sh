# Shared by the load scripts of bench/pages (sourced, not run): a program
# directory with the demo monitors and a page of ten placeholders, a service
# started on it, its resident memory, and nginx serving the service's answers
# as files. Expects WORK (a scratch directory)
# and BUILD (the build directory with hoxmonctl).

# prepare_service DIR PORT: the program directory of a service on PORT.
prepare_service() {
    mkdir -p "$1/www"
    cp demo/monitorlist.json "$1/"
    "$BUILD/bin/hoxmonctl" settings set "$1/settings.dat" WebServerPort="$2" >/dev/null
    {
        printf '<!DOCTYPE html>\n<html lang="de"><head><meta charset="utf-8"><title>Heizung</title>\n'
        printf '<link rel="stylesheet" href="style.css"></head><body><main class="cards">\n'
        for m in 12 13 20 21 22 23 30 40 41 50; do
            printf '<article class="card"><h3>Monitor %s</h3><p class="value"><span>#[Monitor(%s)<wert>]#</span></p></article>\n' "$m" "$m"
        done
        printf '</main></body></html>\n'
    } >"$1/www/index.html"
}

# start_service PROGRAM DIR PORT LOG: starts the program on DIR in the
# background, waits until it answers on PORT and sets STARTED to its pid.
start_service() {
    "$1" -dir "$2" 2>"$4" &
    STARTED=$!
    i=0
    until curl -fs -o /dev/null "http://127.0.0.1:$3/"; do
        i=$((i + 1))
        [ $i -lt 100 ] || { echo "$0: $1 did not start:" >&2; cat "$4" >&2; exit 1; }
        sleep 0.1
    done
}

# rss_kb PID [FIELD]: the process's resident memory now (VmRSS) or at its
# peak (VmHWM), in KiB.
rss_kb() {
    awk -v field="${2:-VmRSS}:" '$1 == field { print $2 }' "/proc/$1/status"
}

# raise_file_limit: as many open files as the hard limit allows, up to 65536,
# for the loads of thousands of connections.
raise_file_limit() {
    hard=$(ulimit -Hn)
    if [ "$hard" = unlimited ] || [ "$hard" -gt 65536 ]; then
        hard=65536
    fi
    ulimit -n "$hard"
}

# start_nginx PORT [LOCATION...]: nginx as the current user on PORT, serving
# $WORK/static (the page as index.html at "/", values.json at /values.hox)
# with a configuration in $WORK; each LOCATION is one more location line.
# Waits until it answers and sets STARTED to its pid.
start_nginx() {
    port=$1
    shift
    user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    {
        cat <<CONF
$user_line
daemon off;
master_process on;
worker_processes auto;
worker_rlimit_nofile $(ulimit -n);
pid $WORK/nginx.pid;
error_log $WORK/nginx-error.log;
events { worker_connections $(ulimit -n); }
http {
    access_log off;
    client_body_temp_path $WORK/tmp-body;
    proxy_temp_path $WORK/tmp-proxy;
    fastcgi_temp_path $WORK/tmp-fastcgi;
    uwsgi_temp_path $WORK/tmp-uwsgi;
    scgi_temp_path $WORK/tmp-scgi;
    keepalive_requests 1000000;
    server {
        listen 127.0.0.1:$port backlog=4096;
        root $WORK/static;
        location = / { default_type "text/html; charset=UTF-8"; try_files /index.html =404; }
        location = /values.hox { default_type "application/json; charset=UTF-8"; try_files /values.json =404; }
CONF
        for location in "$@"; do
            echo "        $location"
        done
        echo "    }"
        echo "}"
    } >"$WORK/nginx.conf"
    nginx -p "$WORK" -c "$WORK/nginx.conf" &
    STARTED=$!
    i=0
    until curl -fs -o /dev/null "http://127.0.0.1:$port/"; do
        i=$((i + 1))
        [ $i -lt 100 ] || {
            echo "$0: nginx did not start:" >&2
            cat "$WORK/nginx-error.log" >&2
            kill "$STARTED" 2>/dev/null
            exit 1
        }
        sleep 0.1
    done
}
