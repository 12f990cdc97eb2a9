hox_test(graph_samples_test SOURCES samples_test.cpp LIBS hox_graphs)
hox_test(graph_render_test SOURCES render_test.cpp LIBS hox_graphs)
