# Reduced history answers and graphs from the raw day files and from the day
# indexes.
add_executable(history_index_bench ${CMAKE_CURRENT_LIST_DIR}/history_index_bench.cpp)
target_include_directories(history_index_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(history_index_bench PRIVATE hox_webserver Threads::Threads)
