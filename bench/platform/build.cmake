hox_bench(platform_bench SOURCES platform_bench.cpp LIBS hox_platform)
