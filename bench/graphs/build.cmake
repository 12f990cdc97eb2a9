hox_bench(graphs_bench SOURCES graphs_bench.cpp LIBS hox_graphs)
