hox_bench(logging_bench SOURCES log_thread_bench.cpp LIBS hox_logging)
hox_bench(service_memory_bench SOURCES service_memory_bench.cpp LIBS hox_logging hox_config hox_monitor hox_http)
target_compile_definitions(service_memory_bench PRIVATE HOX_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(service_memory_bench hoxmondata)
