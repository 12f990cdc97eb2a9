# hoxmon-comsvr: the companion data service. Serves the bridge's latest values
# over HTTP as the document that hoxmondata polls.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_executable(hoxmon-comsvr ${here}/main.cpp)
target_link_libraries(hoxmon-comsvr PRIVATE hox_bridge)
