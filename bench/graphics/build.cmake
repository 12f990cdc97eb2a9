hox_bench(graphics_bench SOURCES graphics_bench.cpp LIBS hox_graphics)
