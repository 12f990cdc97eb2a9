#!/bin/bash
# Stop time at large monitor lists: for each size, a program directory with
# that many monitors, the service started on it and polled once by a stand-in
# data service; once the poll's samples are in the day files (or after
# LOG_WAIT seconds, then the stop meets the intake), SIGTERM. Reports the
# seconds from SIGTERM to exit and the CPU time the service used in all and
# after SIGTERM. A service still running STOP_LIMIT seconds after SIGTERM is
# killed and reported as such.
#
# Usage: bench/stop/stop_time.sh [BIN_DIR] [SIZES...]
#   (default build/bin and 20000 100000 400000; needs hoxmondata and hoxmonctl
#   there and python3; LOG_WAIT default 60, STOP_LIMIT default 90)
set -euo pipefail

bin=${1:-build/bin}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(20000 100000 400000)
log_wait=${LOG_WAIT:-60}
stop_limit=${STOP_LIMIT:-90}
work=$(mktemp -d /tmp/hox-stop-XXXXXX)
PID=
FAKE=
trap '[[ -n $PID ]] && kill -9 $PID 2>/dev/null; [[ -n $FAKE ]] && kill $FAKE 2>/dev/null; rm -rf "$work"' EXIT

# The stand-in data service: GET / answers values for every monitor it can
# within the poll's 256 KiB, spread over the whole list, so that looking them
# up costs what it would for any monitor. Each answer is noted in its log.
cat >"$work/fake.py" <<'PY'
import http.server, json, sys
count, port_file, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
pairs = min(count, 8000)
step = count // pairs
doc = json.dumps({"Data": [{"Index": 1000 + i * step, "Wert": 655} for i in range(pairs)]},
                 separators=(",", ":")).encode()
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(doc)))
        self.end_headers()
        self.wfile.write(doc)
        with open(log, "a") as f:
            f.write("answered %d pairs\n" % pairs)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
with open(port_file, "w") as f:
    f.write(str(server.server_port))
server.serve_forever()
PY

# cpu_s PID: user and system time of the process so far, in seconds.
cpu_s() {
    awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null
}
now_ns() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

printf '%9s  %-24s %10s %10s %14s\n' monitors "SIGTERM" "stop s" "CPU s" "CPU after TERM"
for n in "${sizes[@]}"; do
    dir="$work/$n"
    mkdir -p "$dir/www"
    echo '<html><body>Heizung</body></html>' >"$dir/www/index.html"
    "$bin/hoxmonctl" settings set "$dir/settings.dat" WebServerPort=0 >/dev/null
    python3 - "$dir/monitorlist.json" "$n" <<'PY'
import sys
name, count = sys.argv[1], int(sys.argv[2])
with open(name, "w") as f:
    f.write('{"SH":[')
    f.write(",".join('{"Index":%d,"Name":"Monitor %d","Faktor":0.1,"Einheit":1}' % (1000 + i, i)
                     for i in range(count)))
    f.write("]}\n")
PY
    rm -f "$dir/fake.port" "$dir/fake.log"
    python3 "$work/fake.py" "$n" "$dir/fake.port" "$dir/fake.log" &
    FAKE=$!
    until [[ -s $dir/fake.port ]]; do sleep 0.05; done

    # The first poll comes one poll interval (10 s) after the service listens.
    "$bin/hoxmondata" -dir "$dir" -comsvr "127.0.0.1:$(cat "$dir/fake.port")" 2>"$dir/log" &
    PID=$!
    # A list the service does not take leaves it without a web server and
    # without polls: it is stopped at once.
    until [[ -s $dir/fake.log ]] || grep -qs "web server not started" "$dir/log"; do
        kill -0 $PID 2>/dev/null || { cat "$dir/log" >&2; exit 1; }
        sleep 0.1
    done
    # Day files are written in list order: the last monitor's file ends the poll.
    last="$dir/Log/Monitor/$((1000 + n - 1))_$(date +%Y_%m_%d)_Monitor.log"
    when="after the poll's log"
    [[ -s $dir/fake.log ]] || { last=/; when="list refused"; }
    deadline=$(( $(now_ns) + log_wait * 1000000000 ))
    until [[ -e $last ]]; do
        if (( $(now_ns) > deadline )); then
            when="${log_wait} s into the intake"
            break
        fi
        sleep 0.1
    done

    cpu_term=$(cpu_s $PID)
    term=$(now_ns)
    kill -TERM $PID
    cpu=$cpu_term
    outcome=
    while kill -0 $PID 2>/dev/null; do
        c=$(cpu_s $PID) && [[ -n $c ]] && cpu=$c
        if (( $(now_ns) - term > stop_limit * 1000000000 )); then
            outcome="still running"
            kill -9 $PID
            break
        fi
        sleep 0.05
    done
    end=$(now_ns)
    wait $PID 2>/dev/null || true
    PID=
    kill $FAKE
    wait $FAKE 2>/dev/null || true
    FAKE=
    after=$(awk -v a="$cpu_term" -v b="$cpu" 'BEGIN { printf "%.2f", b - a }')
    stop=$(secs $term $end)
    [[ -z $outcome ]] || stop=">$stop"
    printf '%9d  %-24s %10s %10s %14s\n' "$n" "$when" "$stop" "$cpu" "$after"
    grep -E "still ending|monitorlist|lack the last" "$dir/log" | cut -c1-200 || true
    rm -rf "$dir"
done
