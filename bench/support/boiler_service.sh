# Shared by the flood scripts of bench/graphs and bench/logging (sourced, not
# run): a program directory with one monitor, Kessel (12), and the service
# started on it at a free port, polling a data service that is not there.

# prepare_boiler BIN DIR [SETTING=VALUE...]: the program directory DIR, its
# settings.dat made by BIN/hoxmonctl with port 0 and the settings given.
prepare_boiler() {
    local bin=$1 dir=$2
    shift 2
    mkdir -p "$dir/www"
    "$bin/hoxmonctl" settings set "$dir/settings.dat" WebServerPort=0 "$@" >/dev/null
    echo '{"SH":[{"Index":12,"Name":"Kessel","Faktor":0.1,"Einheit":1}]}' >"$dir/monitorlist.json"
}

# start_boiler BIN DIR: starts BIN/hoxmondata on DIR with its log in DIR/log,
# waits until it listens and sets PID and PORT.
start_boiler() {
    "$1/hoxmondata" -dir "$2" -comsvr 127.0.0.1:9 2>"$2/log" &
    PID=$!
    PORT=
    for _ in $(seq 2000); do
        PORT=$(sed -n 's/.*listening on port \([0-9]*\).*/\1/p' "$2/log" | head -1)
        [[ -n $PORT ]] && return
        sleep 0.005
    done
    cat "$2/log" >&2
    exit 1
}
