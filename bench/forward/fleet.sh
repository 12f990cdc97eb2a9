#!/bin/bash
# A fleet on one machine: N services (short-lived program directories, the
# 12 demo monitors logged, polling one simulated data service) forwarding to
# one victoria-metrics; after RUN seconds the database is stopped for OUTAGE
# seconds while they keep logging, then started again. Prints how long the
# gap took to close and compares, for every service and monitor, each sample
# of the day files (hoxmonctl log dump) with what the database holds.
#   N=50 RUN=60 OUTAGE=600 bench/forward/fleet.sh [BUILD_DIR]
set -e
build=${1:-build}
bin=$build/bin
n=${N:-50}
run=${RUN:-60}
outage=${OUTAGE:-600}
cmake --build "$build" --target hoxmondata hoxmonctl hoxmon-comsvr >/dev/null
work=$(mktemp -d /tmp/hox-fleet.XXXXXX)
freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
pids=()
cleanup() {
    kill "${pids[@]}" $vm 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

vmport=$(freeport)
start_vm() {
    victoria-metrics -storageDataPath="$work/vm" -httpListenAddr=127.0.0.1:$vmport \
        -retentionPeriod=100y -dedup.minScrapeInterval=1ms -search.latencyOffset=0s \
        -search.disableCache -loggerLevel=ERROR &
    vm=$!
}
start_vm

mkdir -p "$work/comsvr"
"$bin/hoxmon-comsvr" --write-monitorlist "$work/comsvr/monitorlist.json" >/dev/null
monitors=$(python3 -c 'import json,sys; print(",".join(str(m["Index"]) for m in json.load(open(sys.argv[1], encoding="cp1252"))["SH"]))' "$work/comsvr/monitorlist.json")
dataport=$(freeport)
"$bin/hoxmon-comsvr" --simulate -dir "$work/comsvr" --listen 127.0.0.1:$dataport 2>"$work/comsvr/log" &
comsvr=$!
pids+=($comsvr)

for i in $(seq "$n"); do
    d=$work/s$i
    mkdir -p "$d/www"
    cp "$work/comsvr/monitorlist.json" "$d/"
    "$bin/hoxmonctl" settings set "$d/settings.dat" WebServerPort=0 MonitorListe="$monitors" >/dev/null
    printf '[[forward]]\nurl = "http://127.0.0.1:%s/api/v1/write"\nlabels = { fleet = "s%s" }\n' \
        "$vmport" "$i" >"$d/hoxmondata.conf"
    "$bin/hoxmondata" -dir "$d" -comsvr 127.0.0.1:$dataport 2>"$d/log" &
    pids+=($!)
done
echo "fleet: $n services logging $monitors to victoria-metrics"
sleep "$run"
kill $vm
wait $vm || true
echo "fleet: database stopped for $outage s"
sleep "$outage"
start_vm
back=$(date +%s.%N)
for i in $(seq "$n"); do
    until grep -q "back after" "$work/s$i/log"; do sleep 0.2; done
done
# The gap is closed when the pass after the outage has ended everywhere.
for i in $(seq "$n"); do
    until awk '/back after/ { b = 1 } b && /samples filled in/ { f = 1 } END { exit !f }' "$work/s$i/log"; do
        sleep 0.2
    done
done
echo "fleet: every gap closed $(echo "$(date +%s.%N) - $back" | bc) s after the database came back"
grep -h "filling a gap" "$work"/s*/log | tail -1

# No new samples: the last ones go out, then day files and database agree.
kill $comsvr
sleep 15
curl -s "http://127.0.0.1:$vmport/internal/force_flush" >/dev/null
curl -s "http://127.0.0.1:$vmport/api/v1/export?match%5B%5D=hoxmon_monitor_value" >"$work/export"
for i in $(seq "$n"); do
    for m in ${monitors//,/ }; do
        "$bin/hoxmonctl" log dump --dir "$work/s$i" --monitor "$m" 2>/dev/null | sed "s/^/s$i,/"
    done
done >"$work/dump"
python3 - "$work/dump" "$work/export" <<'PY'
import json, sys, datetime
days = {}
for line in open(sys.argv[1]):
    fleet, t, index, value = line.strip().split(",")
    if t == "time":
        continue
    ms = round(datetime.datetime.fromisoformat(t).timestamp() * 1000)
    days.setdefault((fleet, index), {})[ms] = float(value)
held = {}
for line in open(sys.argv[2]):
    s = json.loads(line)
    key = (s["metric"].get("fleet"), s["metric"]["index"])
    held.setdefault(key, {}).update(zip(s["timestamps"], s["values"]))
missing = differing = extra = 0
for key, samples in days.items():
    have = held.get(key, {})
    for ms, value in samples.items():
        if ms not in have:
            missing += 1
        elif abs(have[ms] - value) > 1e-9 * max(1.0, abs(value)):
            differing += 1
for key, samples in held.items():
    extra += len(set(samples) - set(days.get(key, {})))
total = sum(len(v) for v in days.values())
print(f"fleet: {total} samples in {len(days)} day-file series; missing in the database "
      f"{missing}, other value {differing}, in the database but not the day files {extra}")
sys.exit(1 if missing or differing or extra else 0)
PY
