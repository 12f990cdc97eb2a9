hox_test(graph_samples_test SOURCES samples_test.cpp LIBS hox_graphs)
hox_test(graph_render_test SOURCES render_test.cpp LIBS hox_graphs)
# A month from cold day files, decoded with libpng.
hox_test(graph_month_picture_test SOURCES month_picture_test.cpp LIBS hox_graphs PNG::PNG)
# Graphs from the day indexes against graphs from the raw day files.
hox_test(graph_index_test SOURCES graph_index_test.cpp LIBS hox_graphs)
