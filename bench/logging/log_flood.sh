#!/bin/bash
# Log lines a second while clients flood the service with requests that fail
# (a graph with Max=0 over a day with samples, answered 500) and while the data
# service is down, for SECONDS (default 20): what the log costs the owner.
#
# Usage: bench/logging/log_flood.sh [BIN_DIR] [SECONDS]   (default build/bin;
# needs hoxmondata and hoxmonctl there, wrk and python3)
set -euo pipefail

bin=${1:-build/bin}
seconds=${2:-20}
. "$(dirname "$0")/../support/boiler_service.sh"
work=$(mktemp -d /tmp/hox-flood-XXXXXX)
PID=
trap '[[ -n $PID ]] && kill $PID 2>/dev/null; rm -rf "$work"' EXIT
prepare_boiler "$bin" "$work" MonitorListe=12
python3 - "$work" <<'PY'
import datetime, os, struct, sys
d = datetime.date.today()
name = f"{sys.argv[1]}/Log/Monitor/12_{d.year:04d}_{d.month:02d}_{d.day:02d}_Monitor.log"
os.makedirs(os.path.dirname(name), exist_ok=True)
records = b""
for i in range(10):
    value = b"%d" % (40 + i)
    records += struct.pack("<8i", d.year, d.month, d.day, 1, i, 0, 0, 12)
    records += struct.pack("<i", len(value)) + value
open(name, "wb").write(struct.pack("<6i", 1, d.year, d.month, d.day, 12, 10) + records)
PY

# The data service at port 9 (discard) refuses: a failed poll every ten seconds.
start_boiler "$bin" "$work"
before=$(wc -l <"$work/log")
wrk -t2 -c50 -d"${seconds}s" \
    "http://127.0.0.1:$PORT/graph.hox?Width=40&Height=20&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=0&PicType=png" |
    grep -E "Requests/sec|Non-2xx"
sleep 21  # the count of the flood's last period goes out with a poll tick after it
lines=$(( $(wc -l <"$work/log") - before ))
echo "log: $lines lines in ${seconds} s of flood and 21 s after, $(echo "scale=1; $lines / $seconds" | bc) lines/s"
tail -n +$((before + 1)) "$work/log" | cut -c25- | sort | uniq -c | sort -rn | head -8
