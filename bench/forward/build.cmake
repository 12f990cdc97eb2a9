hox_bench(forward_bench SOURCES forward_bench.cpp LIBS hox_integrations)
