# End-to-end tests against the real build/bin/hoxmondata: one program per
# *_test.cpp file, named e2e_<name>, sharing service_fixture.h.
set(here ${CMAKE_CURRENT_LIST_DIR})
file(GLOB e2e_tests CONFIGURE_DEPENDS ${here}/*_test.cpp)
foreach(source ${e2e_tests})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_test$" "" name ${name})
  hox_test(e2e_${name} SOURCES ${source} LIBS hox_config hox_monitor)
  add_dependencies(e2e_${name} hoxmondata)
endforeach()

# The demo run starts the simulator beside the service and reads the day
# files with hoxmonctl.
if(TARGET e2e_demo_run)
  add_dependencies(e2e_demo_run hoxmon-comsvr hoxmonctl)
endif()

# The graph tests decode the pictures and render the same graphs themselves.
if(TARGET e2e_graph_requests)
  target_link_libraries(e2e_graph_requests PRIVATE hox_graphs PNG::PNG JPEG::JPEG)
endif()

# The history tests write day files and compare with "hoxmonctl log dump".
if(TARGET e2e_history_api)
  target_link_libraries(e2e_history_api PRIVATE hox_logging)
  add_dependencies(e2e_history_api hoxmonctl)
endif()

# The forwarding test writes day files and reads back a real victoria-metrics.
if(TARGET e2e_forward)
  target_link_libraries(e2e_forward PRIVATE hox_logging hox_http)
endif()
