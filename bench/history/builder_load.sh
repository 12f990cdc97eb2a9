#!/bin/bash
# How fast the service answers while its day index builder works through the
# day files of history_index.sh (ten years of three monitors): the service is
# started on a program directory whose Log/Monitor links to them and which has
# no indexes yet, and asked in turn for the demo chart page, its script and a
# Points=800 history answer of a day, one request at a time, until /metrics
# says every index is built; then as many rounds again with the builder idle.
# Prints per request and phase the count, median, 99th percentile and worst
# time, and the builder's wall time.
#
# Usage: bench/history/builder_load.sh [BUILD_DIR] [DAY_FILES_DIR]
# (defaults build and /tmp/hox-history-bench; needs curl)
set -euo pipefail

cd "$(dirname "$0")/../.."
build=${1:-build}
data=${2:-/tmp/hox-history-bench}
bin=$build/bin
[[ -x $bin/hoxmondata && -x $bin/hoxmonctl ]] || { echo "build hoxmondata and hoxmonctl first" >&2; exit 1; }
[[ -d $data/Log/Monitor ]] || { echo "no day files in $data: run history_index.sh first" >&2; exit 1; }

. bench/support/boiler_service.sh
work=$(mktemp -d /tmp/hox-builder-load-XXXXXX)
PID=
trap '[[ -n $PID ]] && kill $PID 2>/dev/null; rm -rf "$work"' EXIT

prepare_boiler "$bin" "$work"
cp www/*.html www/*.js www/*.css "$work/www/"
echo '{"SH":[{"Index":1,"Name":"M1","Faktor":1,"Einheit":1},{"Index":2,"Name":"M2","Faktor":1,"Einheit":1},{"Index":3,"Name":"M3","Faktor":1,"Einheit":1}]}' \
    >"$work/monitorlist.json"
printf '[metrics]\nenabled = true\n' >"$work/hoxmondata.conf"
mkdir -p "$work/Log"
ln -s "$(cd "$data/Log/Monitor" && pwd)" "$work/Log/Monitor"

requests=(
    "history.html"
    "history.js"
    "api/history?Monitor=1-2-3&Start=2025-12-01&End=2025-12-01&Points=800"
)

metric() {  # $1: name; its value in /metrics
    curl -s "http://127.0.0.1:$PORT/metrics" | awk -v n="$1" '$1 == n { print $2 }'
}

# round FILE: each request once, appending "index seconds" lines to FILE.
round() {
    local i
    for i in "${!requests[@]}"; do
        curl -s -o /dev/null -w "$i %{time_total}\n" "http://127.0.0.1:$PORT/${requests[$i]}" >>"$1"
    done
}

report() {  # $1: phase, $2: file of "index seconds" lines
    local i
    for i in "${!requests[@]}"; do
        awk -v i="$i" '$1 == i { print $2 * 1000 }' "$2" | sort -n | awk -v phase="$1" \
            -v what="${requests[$i]}" '{ t[NR] = $1 }
            END { p99 = int(NR * 0.99 + 0.999); if (p99 < 1) p99 = 1
                  printf "%-16s %-70s n %5d  median %6.2f ms  p99 %7.2f ms  worst %7.2f ms\n",
                         phase, what, NR, t[int((NR + 1) / 2)], t[p99], t[NR] }'
    done
}

start_boiler "$bin" "$work"
started=$(date +%s.%N)
[[ -n $(metric hoxmon_summaries_done) ]] || { echo "no progress in /metrics" >&2; exit 1; }
busy=$work/busy
rounds=0
until [[ $(metric hoxmon_summaries_needed) -gt 0 &&
         $(metric hoxmon_summaries_done) == $(metric hoxmon_summaries_needed) ]]; do
    round "$busy"
    rounds=$((rounds + 1))
done
printf 'builder: %s month indexes in %.1f s\n' "$(metric hoxmon_summaries_done)" \
    "$(echo "$(date +%s.%N) - $started" | bc)"
idle=$work/idle
for _ in $(seq "$rounds"); do
    round "$idle"
done
report "while building" "$busy"
report "idle" "$idle"
