#!/bin/sh
# The backfill of day files into Debian's victoria-metrics on this machine:
# samples per second, this side's CPU per million samples, and the
# database's CPU. The day files (MONITORS monitors over DAYS days, 8,640
# samples a day; a year of 50 is some 158 million samples and 5 GB) are
# generated into DIR on the first run and kept; the database's storage is
# fresh each run.
#   bench/forward/backfill.sh [BUILD_DIR] [DIR] [MONITORS] [DAYS]
set -e
build=${1:-build}
dir=${2:-/tmp/hox-forward-bench}
monitors=${3:-50}
days=${4:-365}
cmake --build "$build" --target forward_bench >/dev/null
mkdir -p "$dir"
storage=$(mktemp -d)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
victoria-metrics -storageDataPath="$storage" -httpListenAddr=127.0.0.1:$port \
    -retentionPeriod=100y -dedup.minScrapeInterval=1ms -loggerLevel=ERROR &
vm=$!
trap 'kill $vm; wait $vm; rm -rf "$storage"' EXIT
sleep 2
ticks() { awk '{print $14 + $15}' /proc/$vm/stat; }
before=$(ticks)
"$build/bin/forward_bench" "$dir" "http://127.0.0.1:$port/api/v1/write" "$monitors" "$days"
after=$(ticks)
echo "victoria-metrics cpu $(echo "scale=1; ($after - $before) / $(getconf CLK_TCK)" | bc) s"
