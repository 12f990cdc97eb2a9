#!/bin/bash
# Times 800x400 PNG graphs of one monitor over a day, a month, a year and ten
# years, raw and from the day indexes, warm and cold, with their peak memory
# (history_index_bench graphs); then Debian's rrdtool drawing the same year
# at the same size from an RRD with 10-s, 5-min, 1-h and 1-day archives, cold
# (its file evicted from the page cache before each graph) and warm. The day
# files are history_index_bench's (generated on its first run); the RRD is
# filled once from the year's samples and kept beside them.
#   bench/history/graph_index.sh [BUILD_DIR] [DIR]
# RAW=0 leaves out the raw graphs (they take a minute); BASELINE=BENCH_BINARY
# times another build's history_index_bench on the indexes too, in the same run.
set -euo pipefail
build=${1:-build}
dir=${2:-/tmp/hox-history-bench}
command -v rrdtool >/dev/null || apt-get install -y rrdtool >/dev/null
cmake --build "$build" --target history_index_bench hoxmonctl >/dev/null
mkdir -p "$dir"
export TZ=UTC  # both sides read the same local times
if [[ ${RAW:-1} == 0 ]]; then
    "$build/bin/history_index_bench" "$dir" indexed-graphs
else
    "$build/bin/history_index_bench" "$dir" graphs
fi
if [[ -n ${BASELINE:-} ]]; then
    echo "baseline $BASELINE:"
    "$BASELINE" "$dir" indexed-graphs
fi

# The bench's last 365 days, from 3650 days that begin on 2016-01-01.
from=2024-12-29
to=2025-12-28
rrd=$dir/year.rrd
if [[ ! -f $rrd ]]; then
    "$build/bin/hoxmonctl" log dump --dir "$dir" --monitor 1 --from $from --to $to |
        awk -F, 'NR > 1 { t = $1; gsub(/[-T:]/, " ", t); print mktime(substr(t, 1, 19)) ":" $3 }' \
            >"$dir/updates"
    first=$(head -1 "$dir/updates" | cut -d: -f1)
    rrdtool create "$rrd.new" --start $((first - 10)) --step 10 DS:m1:GAUGE:20:U:U \
        RRA:AVERAGE:0.5:1:3153600 RRA:AVERAGE:0.5:30:105120 \
        RRA:AVERAGE:0.5:360:8760 RRA:AVERAGE:0.5:8640:3650
    xargs -n 5000 rrdtool update "$rrd.new" <"$dir/updates"
    rm "$dir/updates"
    mv "$rrd.new" "$rrd"
fi
start=$(date -d "$from" +%s)
end=$(($(date -d "$to" +%s) + 86400 - 10))
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rrd_graph() {  # median wall time in ms of a whole rrdtool graph process; $1 cold or warm
    for ((i = 0; i < 5; i++)); do
        sync
        [[ $1 == cold ]] && dd if="$rrd" iflag=nocache count=0 status=none
        local t0 t1
        t0=$(date +%s%N)
        rrdtool graph "$dir/rrd.png" --start "$start" --end "$end" --width 800 --height 400 \
            --full-size-mode --imgformat PNG DEF:m=$rrd:m1:AVERAGE LINE1:m#FF0000:M1 >/dev/null
        t1=$(date +%s%N)
        echo $(((t1 - t0) / 1000))
    done | median | awk '{ printf "%.1f", $1 / 1000 }'
}
printf 'rrdtool  year       cold %9s ms   warm median %9s ms   (%s MB file)\n' \
    "$(rrd_graph cold)" "$(rrd_graph warm)" "$(du -m "$rrd" | cut -f1)"
