# The bridge between the boiler's serial link (or a simulated boiler) and the
# data-service document that hoxmondata polls; hoxmon-comsvr serves it.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_bridge STATIC
  ${here}/boiler_frames.cpp ${here}/frame_splitter.cpp ${here}/current_values.cpp
  ${here}/serial_settings.cpp ${here}/subscription.cpp ${here}/serial_link.cpp
  ${here}/boiler_model.cpp ${here}/simulation.cpp ${here}/bridge_options.cpp
  ${here}/bridge_server.cpp)
target_link_libraries(hox_bridge PUBLIC hox_config hox_monitor hox_http hox_host
                      hox_formats)
