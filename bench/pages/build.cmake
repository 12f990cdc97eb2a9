# Placeholder expansion and the values answer in-process; load.sh loads the
# running service with wrk beside nginx.
hox_bench(pages_bench SOURCES pages_bench.cpp LIBS hox_webserver)
