#!/bin/bash
# Start and stop of the service on today's day file of a logged monitor whose
# count says 2^31-1 records while the file holds 221 stray bytes: the time
# until it listens, until a graph over that day is answered, and until it has
# stopped after SIGTERM.
#
# Usage: bench/logging/huge_count.sh [BIN_DIR]   (default build/bin; needs
# hoxmondata and hoxmonctl there, python3 and curl)
set -euo pipefail

bin=${1:-build/bin}
. "$(dirname "$0")/../support/boiler_service.sh"
work=$(mktemp -d /tmp/hox-count-XXXXXX)
PID=
trap '[[ -n $PID ]] && kill $PID 2>/dev/null; rm -rf "$work"' EXIT
prepare_boiler "$bin" "$work" MonitorListe=12
python3 - "$work" <<'PY'
import datetime, os, struct, sys
d = datetime.date.today()
name = f"{sys.argv[1]}/Log/Monitor/12_{d.year:04d}_{d.month:02d}_{d.day:02d}_Monitor.log"
os.makedirs(os.path.dirname(name), exist_ok=True)
header = struct.pack("<6i", 1, d.year, d.month, d.day, 12, 2**31 - 1)
open(name, "wb").write(header + os.urandom(221))
PY

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
start=$(date +%s%N)
start_boiler "$bin" "$work"
listening=$(ms $start)
graph=$(curl -s -o /dev/null -w '%{http_code} in %{time_total} s' --max-time 600 \
    "http://127.0.0.1:$PORT/graph.hox?Width=400&Height=200&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=100&PicType=png")
stop=$(date +%s%N)
kill -TERM $PID
wait $PID && status=0 || status=$?
PID=
echo "listening after $listening ms; graph over the day: $graph; stopped $(ms $stop) ms after SIGTERM (exit $status)"
grep -i "monitor.log" "$work/log" || true
