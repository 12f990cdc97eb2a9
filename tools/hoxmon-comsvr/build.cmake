# hoxmon-comsvr: the companion data service. Serves the bridge's latest values
# over HTTP as the document that hoxmondata polls.
set(here ${CMAKE_CURRENT_LIST_DIR})
if(WIN32)
  add_executable(hoxmon-comsvr ${here}/comsvr_main.cpp ${here}/main_win.cpp)
  target_link_options(hoxmon-comsvr PRIVATE -municode)
else()
  add_executable(hoxmon-comsvr ${here}/comsvr_main.cpp ${here}/main_posix.cpp)
endif()
target_link_libraries(hoxmon-comsvr PRIVATE hox_bridge)
