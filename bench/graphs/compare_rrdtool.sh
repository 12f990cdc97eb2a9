#!/bin/bash
# Our 800x400 PNG history graph against Debian's rrdtool drawing the very same
# samples at the same size: one curve, one day (8,640 samples) and 31 days
# (267,840). Ours: the graphs_bench program (read day files, render, encode)
# in process, with the day files already parsed (a repeated graph, past days),
# cold (every day file changed before each graph, so that it is parsed again;
# its bytes still in the page cache) and cold from disk (changed and evicted
# from the page cache, as after a reboot). rrdtool: its own reported real
# time per "graph" command in its pipe mode, and the time of a whole
# "rrdtool graph" process; its one file stays in the page cache.
#
# Usage: bench/graphs/compare_rrdtool.sh [BIN_DIR]   (default build/bin; needs
# graphs_bench and hoxmonctl there, and the rrdtool package)
set -euo pipefail

bin=${1:-build/bin}
for program in "$bin/graphs_bench" "$bin/hoxmonctl"; do
    [[ -x $program ]] || { echo "missing $program: build the benchmarks first" >&2; exit 1; }
done
command -v rrdtool >/dev/null || { echo "needs rrdtool (apt-get install rrdtool)" >&2; exit 1; }

export TZ=UTC  # both sides read the same local times
work=$(mktemp -d /tmp/hox-rrd-XXXXXX)
trap 'rm -rf "$work"' EXIT
runs=10

# Ours; the benchmark leaves its day files in $work for rrdtool.
HOX_GRAPHS_BENCH_DIR=$work "$bin/graphs_bench" --benchmark_filter='BM_GraphPng' \
    --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$work/ours.csv"
ours() {  # median real and CPU time in ms of benchmark $1, as "real/CPU"
    awk -F, -v name="\"$1_median\"" '$1 == name { printf "%.1f/%.1f", $3, $4 }' \
        "$work/ours.csv"
}

# The same samples as rrdtool updates, one every ten seconds.
"$bin/hoxmonctl" log dump --dir "$work" --monitor 12 --from 2023-03-01 --to 2023-03-31 |
    awk -F, 'NR > 1 { t = $1; gsub(/[-T:]/, " ", t); print mktime(substr(t, 1, 19)) ":" $3 }' \
        >"$work/updates"
first=$(head -1 "$work/updates" | cut -d: -f1)
count=$(wc -l <"$work/updates")
rrd=$work/kessel.rrd
rrdtool create "$rrd" --start $((first - 10)) --step 10 \
    DS:kessel:GAUGE:20:U:U RRA:AVERAGE:0.5:1:"$count"
xargs -n 5000 rrdtool update "$rrd" <"$work/updates"

graph_args() {  # rrdtool graph arguments for $1 days
    echo "$work/rrd.png --start $first --end $((first + $1 * 86400 - 10))" \
        "--width 800 --height 400 --full-size-mode --imgformat PNG" \
        "--upper-limit 80 --lower-limit 0 --rigid" \
        "DEF:k=$rrd:kessel:AVERAGE LINE1:k#FF0000:Kessel"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
rrd_reported() {  # rrdtool's own real and CPU time per graph in ms, as "real/CPU"
    # Pipe mode reports the process's running totals after each command, in
    # hundredths of a second: the mean step between the first and the last
    # report leaves out the start-up of the first command.
    local n=$((runs * 3))
    for ((i = 0; i < n; i++)); do echo "graph $(graph_args "$1")"; done |
        rrdtool - | sed -n 's/^OK u:\([0-9.]*\) s:\([0-9.]*\) r:\([0-9.]*\).*/\1 \2 \3/p' |
        awk -v n=$n 'NR == 1 { cpu = $1 + $2; real = $3 }
                     END { printf "%.1f/%.1f", ($3 - real) * 1000 / (n - 1),
                                                ($1 + $2 - cpu) * 1000 / (n - 1) }'
}
rrd_process() {  # median wall time of a whole rrdtool process, in ms
    local args
    read -ra args <<<"$(graph_args "$1")"
    for ((i = 0; i < runs; i++)); do
        local t0 t1
        t0=$(date +%s%N)
        rrdtool graph "${args[@]}" >/dev/null
        t1=$(date +%s%N)
        echo $(((t1 - t0) / 1000))
    done | median | awk '{ printf "%.2f", $1 / 1000 }'
}

echo "Times in ms, real/CPU (median of $runs; rrdtool's own: mean of $((runs * 3)))"
printf '%-28s %12s %12s %12s %14s %16s\n' "800x400 PNG, 1 curve" "ours" "ours cold" \
    "cold, disk" "rrdtool (own)" "rrdtool process"
for days in 1 31; do
    printf '%-28s %12s %12s %12s %14s %13s ms\n' "$days day(s), $((days * 8640)) samples" \
        "$(ours BM_GraphPng/$days)" "$(ours BM_GraphPngCold/$days)" \
        "$(ours BM_GraphPngColdDisk/$days)" "$(rrd_reported "$days")" "$(rrd_process "$days")"
done
