# The web server's answers: the request handler with its route table and one
# file per kind of answer (text pages, files, values JSON, graphs, history,
# metrics) and their parameters.
set(here ${CMAKE_CURRENT_LIST_DIR})
file(GLOB webserver_sources CONFIGURE_DEPENDS ${here}/*.cpp)
add_library(hox_webserver STATIC ${webserver_sources})
target_link_libraries(hox_webserver PUBLIC hox_formats hox_http hox_monitor hox_graphs)
