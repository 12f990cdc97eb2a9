#!/bin/bash
# The service's own backfill: hoxmondata on a program directory with the day
# files of forward_bench (a year of 50 monitors unless DIR holds others; run
# backfill.sh first to generate them) forwarding to Debian's victoria-metrics,
# while curl asks for a page every 50 ms. Prints the time to fill the gap,
# the service's CPU per million samples and the page's answer times.
#   bench/forward/service_backfill.sh [BUILD_DIR] [DIR]
set -e
build=${1:-build}
dir=${2:-/tmp/hox-forward-bench}
bin=$build/bin
. bench/support/boiler_service.sh
cmake --build "$build" --target hoxmondata hoxmonctl >/dev/null
[[ -d $dir/Log/Monitor ]] || { echo "no day files in $dir: run backfill.sh first" >&2; exit 1; }
rm -f "$dir"/forward-*.cursor "$dir"/hoxmondata.conf
prepare_boiler "$bin" "$dir"
echo '<html><body>#[Monitor(12)<wert>]#</body></html>' >"$dir/www/index.html"
storage=$(mktemp -d)
vmport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
victoria-metrics -storageDataPath="$storage" -httpListenAddr=127.0.0.1:$vmport \
    -retentionPeriod=100y -dedup.minScrapeInterval=1ms -loggerLevel=ERROR &
vm=$!
trap 'kill $PID $vm 2>/dev/null; wait $vm; rm -rf "$storage"' EXIT
sleep 2
printf '[[forward]]\nurl = "http://127.0.0.1:%s/api/v1/write"\nmax_rate = 100000000\n' "$vmport" \
    >"$dir/hoxmondata.conf"
ticks() { awk '{print $14 + $15}' /proc/$1/stat; }
start=$(date +%s.%N)
start_boiler "$bin" "$dir"
before=$(ticks $PID)
: >"$dir/times"
until grep -q "samples filled in" "$dir/log"; do
    curl -s -o /dev/null -w '%{time_total}\n' "http://127.0.0.1:$PORT/" >>"$dir/times"
    sleep 0.05
done
after=$(ticks $PID)
grep "forward to" "$dir/log"
samples=$(sed -n 's/.*gap of \([0-9]*\) samples filled.*/\1/p' "$dir/log" | head -1)
cpu=$(echo "scale=2; ($after - $before) / $(getconf CLK_TCK)" | bc)
echo "service cpu $cpu s, $(echo "scale=3; $cpu * 1000000 / $samples" | bc) s per million samples"
sort -n "$dir/times" | awk '{ t[NR] = $1 * 1000 } END {
    printf "page answers: %d, median %.1f ms, p99 %.1f ms, max %.1f ms\n",
        NR, t[int(NR * 0.5) + 1], t[int(NR * 0.99) + 1], t[NR] }'
