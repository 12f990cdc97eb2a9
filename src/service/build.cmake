# The service: its worker thread (settings, monitor list, data polls, logging
# thread, HTTP server), the service module, and the program entry
# build/bin/hoxmondata.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_service STATIC ${here}/service_worker.cpp ${here}/service_module.cpp)
target_link_libraries(hox_service PUBLIC hox_webserver hox_acquisition hox_logging
                      hox_config hox_host hox_integrations hox_alerts)

if(WIN32)
  add_executable(hoxmondata ${here}/main.cpp ${here}/main_win.cpp)
  target_link_options(hoxmondata PRIVATE -municode)
else()
  add_executable(hoxmondata ${here}/main.cpp ${here}/main_posix.cpp)
endif()
target_link_libraries(hoxmondata PRIVATE hox_service)
