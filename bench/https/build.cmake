# The server alone, plain and with TLS, for bench/https/load.sh.
add_executable(https_serve ${CMAKE_CURRENT_LIST_DIR}/https_serve.cpp)
target_link_libraries(https_serve PRIVATE hox_http)
