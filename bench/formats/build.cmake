hox_bench(formats_bench SOURCES formats_bench.cpp LIBS hox_formats)
