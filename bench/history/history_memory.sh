#!/bin/bash
# Peak memory of the service while it answers /api/history for MONITORS
# monitors (default 50) of ten-second samples over DAYS days (default 14):
# each answer in a fresh service, its peak resident memory (VmHWM) at start
# and after the answer, the bytes and the time. The answer is made a day file
# at a time, so the peak must not grow with the number of days.
#
# Usage: bench/history/history_memory.sh [BIN_DIR] [MONITORS] [DAYS]
# (default build/bin; needs hoxmondata and hoxmonctl there, python3 and curl)
set -euo pipefail

bin=${1:-build/bin}
monitors=${2:-50}
days=${3:-14}
for program in "$bin/hoxmondata" "$bin/hoxmonctl"; do
    [[ -x $program ]] || { echo "missing $program: build first" >&2; exit 1; }
done

. "$(dirname "$0")/../support/boiler_service.sh"
work=$(mktemp -d /tmp/hox-history-XXXXXX)
PID=
trap '[[ -n $PID ]] && kill $PID 2>/dev/null; rm -rf "$work"' EXIT
prepare_boiler "$bin" "$work"

# Day files of monitors 1..MONITORS for 1 December 2026 onwards, 8640
# samples a day, in the file format (version 1, Integer fields, value texts).
python3 - "$work/Log/Monitor" "$monitors" "$days" <<'PY'
import os, struct, sys
from datetime import date, timedelta
folder, monitors, days = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
for d in range(days):
    day = date(2026, 12, 1) + timedelta(days=d)
    for m in range(1, monitors + 1):
        parts = [struct.pack("<6i", 1, day.year, day.month, day.day, m, 8640)]
        for i in range(8640):
            text = ("%.1f" % (20 + (i * 7 + m) % 600 / 10)).encode()
            parts.append(struct.pack("<9i", day.year, day.month, day.day, i // 360,
                                     i // 6 % 60, i % 6 * 10, 3, m, len(text)) + text)
        name = "%d_%04d_%02d_%02d_Monitor.log" % (m, day.year, day.month, day.day)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"".join(parts))
PY

list=$(seq -s- 1 "$monitors")
last=$(date -d "2026-12-01 + $((days - 1)) days" +%F)
measure() {  # $1: label, $2: query
    start_boiler "$bin" "$work"
    local before=$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' /proc/$PID/status)
    local start=$(date +%s.%N)
    local bytes=$(curl -s -o /dev/null -w '%{size_download}' --max-time 1200 \
        "http://127.0.0.1:$PORT/api/history?Monitor=$list&$2")
    local took=$(echo "$(date +%s.%N) - $start" | bc)
    local after=$(awk '/VmHWM/ { printf "%.1f", $2 / 1024 }' /proc/$PID/status)
    kill $PID
    wait $PID 2>/dev/null || true
    PID=
    printf '%-28s peak %6s MB at start, %6s MB after; %6.1f MB in %5.1f s\n' "$1" "$before" \
        "$after" "$(echo "$bytes / 1048576" | bc -l)" "$took"
}

echo "$monitors monitors, 8640 samples a day each"
measure "CSV, 1 day" "Start=2026-12-01&End=2026-12-01&Format=csv"
measure "CSV, $days days" "Start=2026-12-01&End=$last&Format=csv"
measure "JSON, $days days" "Start=2026-12-01&End=$last"
measure "JSON, $days days, Points=2000" "Start=2026-12-01&End=$last&Points=2000"
