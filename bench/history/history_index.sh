#!/bin/sh
# Times Points=800 history answers of three monitors over a day, a month, a
# year and ten years, raw and from the day indexes, warm and cold (evicted
# with posix_fadvise), and the building of all indexes. The day files (ten
# years of three monitors, 8,640 samples a day, some 3.5 GB) are generated
# into DIR on the first run and kept for the next.
#   bench/history/history_index.sh [BUILD_DIR] [DIR]
set -e
build=${1:-build}
dir=${2:-/tmp/hox-history-bench}
cmake --build "$build" --target history_index_bench >/dev/null
mkdir -p "$dir"
exec "$build/bin/history_index_bench" "$dir"
