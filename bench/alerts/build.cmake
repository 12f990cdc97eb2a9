hox_bench(alerts_bench SOURCES alerts_bench.cpp LIBS hox_alerts)
