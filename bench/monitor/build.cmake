hox_bench(monitor_bench SOURCES monitor_bench.cpp LIBS hox_monitor)
