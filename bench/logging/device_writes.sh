#!/bin/bash
# What the logging costs an SD card: the service logs N monitors (a stand-in
# data service answers every poll) for SECONDS on an ext4 file system of its
# own, a loop device backed by a file, so that no other program's writes are
# counted; the writes that reach the device (/sys/block/loopN/stat) are
# reported per sample, after the idle file system's own writes over the same
# time (measured before the run) are subtracted. Also the service's CPU time
# per poll. With SYNC_INTERVAL (such as 60s) hoxmondata.conf holds the syncs
# back for that long ([logging] sync_interval).
#
# Usage: bench/logging/device_writes.sh [BIN_DIR] [SECONDS] [MONITORS...]
#   (default build/bin, 300 s, 50 and 200 monitors; runs as root: losetup,
#   mount; needs hoxmondata and hoxmonctl there, python3 and mkfs.ext4)
set -euo pipefail

bin=$(realpath "${1:-build/bin}")
seconds=${2:-300}
shift 2 || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(50 200)
work=$(mktemp -d /tmp/hox-sd-XXXXXX)
PID=
FAKE=
LOOP=
cleanup() {
    [[ -n $PID ]] && kill -9 $PID 2>/dev/null
    [[ -n $FAKE ]] && kill $FAKE 2>/dev/null
    mountpoint -q "$work/mnt" && umount "$work/mnt"
    [[ -n $LOOP ]] && losetup -d "$LOOP"
    rm -rf "$work"
}
trap cleanup EXIT

# The stand-in data service: every monitor's value, a new one at each poll;
# each answer is one line in its log.
cat >"$work/fake.py" <<'PY'
import http.server, json, sys
count, port_file, log = int(sys.argv[1]), sys.argv[2], sys.argv[3]
polls = 0
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global polls
        polls += 1
        doc = json.dumps({"Data": [{"Index": 1000 + i, "Wert": 400 + (polls * 7 + i) % 300}
                                   for i in range(count)]}, separators=(",", ":")).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(doc)))
        self.end_headers()
        self.wfile.write(doc)
        with open(log, "a") as f:
            f.write("poll\n")
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Answer)
with open(port_file, "w") as f:
    f.write(str(server.server_port))
server.serve_forever()
PY

truncate -s 1G "$work/disk"
# Everything initialised now, so that the idle file system writes nothing.
mkfs.ext4 -q -E lazy_itable_init=0,lazy_journal_init=0 "$work/disk"
LOOP=$(losetup --show -f "$work/disk")
dev=$(basename "$LOOP")
mkdir "$work/mnt"
mount -o relatime "$LOOP" "$work/mnt"

# Fields 5 and 7 of the block device's stat: writes completed, sectors written.
device_writes() { awk '{ print $5, $7 }' "/sys/block/$dev/stat"; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

sleep 5  # the mount's own first writes
read -r idle_ops0 idle_sectors0 < <(device_writes)
sleep "$seconds"
read -r idle_ops1 idle_sectors1 < <(device_writes)
idle_ops=$((idle_ops1 - idle_ops0))
idle_kb=$(((idle_sectors1 - idle_sectors0) / 2))
echo "device $dev (ext4 on a loop device), idle over $seconds s: $idle_kb KB, $idle_ops write ops"
echo "sync_interval: ${SYNC_INTERVAL:-every poll}"
printf '%9s %6s %8s %10s %10s %12s %12s %12s\n' monitors polls samples "KB" "write ops" \
    "KB/sample" "ops/sample" "CPU ms/poll"

for n in "${sizes[@]}"; do
    dir="$work/mnt/$n"
    mkdir -p "$dir/www"
    echo '<html><body>Heizung</body></html>' >"$dir/www/index.html"
    "$bin/hoxmonctl" settings set "$dir/settings.dat" WebServerPort=0 >/dev/null
    if [[ -n ${SYNC_INTERVAL:-} ]]; then
        printf '[logging]\nsync_interval = "%s"\n' "$SYNC_INTERVAL" >"$dir/hoxmondata.conf"
    fi
    python3 - "$dir/monitorlist.json" "$n" <<'PY'
import sys
name, count = sys.argv[1], int(sys.argv[2])
with open(name, "w") as f:
    f.write('{"SH":[')
    f.write(",".join('{"Index":%d,"Name":"Monitor %d","Faktor":0.1,"Einheit":1}' % (1000 + i, i)
                     for i in range(count)))
    f.write("]}\n")
PY
    python3 "$work/fake.py" "$n" "$work/fake.port" "$work/fake.log" &
    FAKE=$!
    until [[ -s $work/fake.port ]]; do sleep 0.05; done
    "$bin/hoxmondata" -dir "$dir" -comsvr "127.0.0.1:$(cat "$work/fake.port")" 2>"$work/log" &
    PID=$!
    # From the end of the first poll on, so that creating the day files is
    # not counted: they are made once a day.
    until [[ -s $work/fake.log ]]; do sleep 0.05; done
    sleep 2
    polls0=$(wc -l <"$work/fake.log")
    cpu0=$(cpu_ticks $PID)
    read -r ops0 sectors0 < <(device_writes)
    sleep "$seconds"
    read -r ops1 sectors1 < <(device_writes)
    cpu1=$(cpu_ticks $PID)
    polls=$(($(wc -l <"$work/fake.log") - polls0))
    kill -TERM $PID
    wait $PID 2>/dev/null || true
    PID=
    kill $FAKE
    wait $FAKE 2>/dev/null || true
    FAKE=
    rm -f "$work/fake.port" "$work/fake.log"

    samples=$((polls * n))
    kb=$((((sectors1 - sectors0) / 2) - idle_kb))
    ops=$((ops1 - ops0 - idle_ops))
    awk -v n="$n" -v p="$polls" -v s="$samples" -v kb="$kb" -v ops="$ops" \
        -v cpu=$((cpu1 - cpu0)) -v hz="$(getconf CLK_TCK)" 'BEGIN {
        printf "%9d %6d %8d %10d %10d %12.2f %12.2f %12.1f\n", n, p, s, kb, ops,
               s ? kb / s : 0, s ? ops / s : 0, p ? cpu * 1000 / hz / p : 0 }'
done
