# The Windows build's test programs, run under Wine by scripts/windows-test:
# the service controller, a child for the process tests, and one unit-test
# program of the portable test files plus the tests of the Windows halves
# (the MQTT ones against the broker that scripts/windows-test starts).
set(here ${CMAKE_CURRENT_LIST_DIR})
add_executable(hoxsvcctl ${here}/hoxsvcctl.cpp)
target_link_libraries(hoxsvcctl PRIVATE hox_formats)
target_link_options(hoxsvcctl PRIVATE -municode)

add_executable(hoxchild ${here}/child.cpp)
target_link_options(hoxchild PRIVATE -municode)

set(portable ${CMAKE_SOURCE_DIR}/tests)
add_executable(windows_test
  ${portable}/formats/datetime_test.cpp
  ${portable}/formats/local_time_test.cpp
  ${portable}/formats/text_test.cpp
  ${portable}/formats/json_test.cpp
  ${portable}/http/http_protocol_test.cpp
  ${portable}/http/worker_pool_test.cpp
  ${portable}/http/login_test.cpp
  ${portable}/formats/field_codec_test.cpp
  ${portable}/config/settings_test.cpp
  ${portable}/config/service_conf_test.cpp
  ${portable}/logging/day_file_test.cpp
  ${portable}/monitor/data_pairs_test.cpp
  ${portable}/graphics/canvas_test.cpp
  ${portable}/graphics/image_codecs_test.cpp
  ${portable}/webserver/graph_params_test.cpp
  ${portable}/webserver/graph_requests_test.cpp
  ${portable}/graphs/samples_test.cpp
  ${portable}/webserver/monitor_param_test.cpp
  ${portable}/webserver/page_templates_test.cpp
  ${portable}/webserver/values_json_test.cpp
  ${portable}/webserver/request_handler_test.cpp
  ${portable}/webserver/metrics_test.cpp
  ${portable}/os/stop_sleep_test.cpp
  ${here}/platform_win_test.cpp
  ${here}/process_win_test.cpp
  ${here}/mqtt_win_test.cpp)
# The bridge (hoxmon-comsvr): its portable tests, and the COM port on a line
# that scripts/windows-test plugs in; HTTP on completion ports.
target_sources(windows_test PRIVATE
  ${portable}/bridge/boiler_frames_test.cpp
  ${portable}/bridge/boiler_model_test.cpp
  ${portable}/bridge/current_values_test.cpp
  ${portable}/bridge/frame_splitter_test.cpp
  ${portable}/bridge/subscription_test.cpp
  ${here}/serial_win_test.cpp
  ${here}/http_win_test.cpp)
target_link_libraries(windows_test PRIVATE hox_bridge nlohmann_json::nlohmann_json Boost::boost
                      ws2_32 mswsock)
# Wine reaches the source tree's demo files by their Linux path (drive Z:).
target_compile_definitions(windows_test PRIVATE HOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_libraries(windows_test PRIVATE hox_webserver hox_config hox_host hox_integrations
                      OpenSSL::SSL OpenSSL::Crypto PNG::PNG JPEG::JPEG
                      ZLIB::ZLIB GTest::gtest GTest::gtest_main)
target_include_directories(windows_test PRIVATE ${portable})
add_dependencies(windows_test hoxchild)
