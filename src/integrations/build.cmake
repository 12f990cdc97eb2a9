# The integrations into the owner's home automation and central stores: the
# MQTT publisher with Home Assistant discovery, on the MQTT client, and the
# forwarding of every logged sample to time-series databases.
#
# The MQTT client speaks through libmosquitto (Debian's libmosquitto-dev);
# remote write bodies are compressed with libsnappy (libsnappy-dev). The
# Windows build has neither: there the _none.cpp halves say so to whoever
# asks.
if(WIN32)
  set(HOX_MQTT_DEFAULT OFF)
  set(HOX_FORWARD_DEFAULT OFF)
else()
  set(HOX_MQTT_DEFAULT ON)
  set(HOX_FORWARD_DEFAULT ON)
endif()
option(HOX_MQTT "Build the MQTT client (needs libmosquitto)" ${HOX_MQTT_DEFAULT})
option(HOX_FORWARD "Forward samples to time-series databases (needs libsnappy)"
       ${HOX_FORWARD_DEFAULT})
hox_sources(integrations_sources)
if(HOX_MQTT)
  list(FILTER integrations_sources EXCLUDE REGEX "mqtt_client_none\\.cpp$")
else()
  list(FILTER integrations_sources EXCLUDE REGEX "mqtt_client_posix\\.cpp$")
endif()
if(HOX_FORWARD)
  list(FILTER integrations_sources EXCLUDE REGEX "snappy_block_none\\.cpp$")
else()
  list(FILTER integrations_sources EXCLUDE REGEX "snappy_block_posix\\.cpp$")
endif()
add_library(hox_integrations STATIC ${integrations_sources})
target_link_libraries(hox_integrations PUBLIC hox_config hox_monitor hox_logging hox_http)
target_compile_definitions(hox_integrations PRIVATE HOX_VERSION="${PROJECT_VERSION}")
if(HOX_MQTT)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
  target_link_libraries(hox_integrations PRIVATE PkgConfig::MOSQUITTO)
endif()
if(HOX_FORWARD)
  find_library(SNAPPY_LIBRARY snappy REQUIRED)
  find_path(SNAPPY_INCLUDE_DIR snappy.h REQUIRED)
  target_include_directories(hox_integrations PRIVATE ${SNAPPY_INCLUDE_DIR})
  target_link_libraries(hox_integrations PRIVATE ${SNAPPY_LIBRARY})
endif()
