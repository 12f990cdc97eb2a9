# The integrations into the owner's home automation and central stores: the
# MQTT publisher with Home Assistant discovery, on the MQTT client, and the
# forwarding of every logged sample to time-series databases.
#
# The MQTT client speaks through libmosquitto, remote write bodies are
# compressed with libsnappy: Debian's libmosquitto-dev and libsnappy-dev, or
# the static libraries of scripts/windows-deps. A build without one has
# mqtt_client_none.cpp or snappy_block_none.cpp, which say so to whoever asks.
option(HOX_MQTT "Build the MQTT client (needs libmosquitto)" ON)
option(HOX_FORWARD "Forward samples to time-series databases (needs libsnappy)" ON)
hox_sources(integrations_sources)
if(HOX_MQTT)
  list(FILTER integrations_sources EXCLUDE REGEX "mqtt_client_none\\.cpp$")
else()
  list(FILTER integrations_sources EXCLUDE REGEX "mqtt_client_mosquitto\\.cpp$")
endif()
if(HOX_FORWARD)
  list(FILTER integrations_sources EXCLUDE REGEX "snappy_block_none\\.cpp$")
else()
  list(FILTER integrations_sources EXCLUDE REGEX "snappy_block_snappy\\.cpp$")
endif()
add_library(hox_integrations STATIC ${integrations_sources})
target_link_libraries(hox_integrations PUBLIC hox_config hox_monitor hox_logging hox_http)
target_compile_definitions(hox_integrations PRIVATE HOX_VERSION="${PROJECT_VERSION}")
if(HOX_MQTT AND WIN32)
  # The static library over OpenSSL; LIBMOSQUITTO_STATIC keeps its header
  # from asking for a DLL.
  find_path(MOSQUITTO_INCLUDE_DIR mosquitto.h REQUIRED)
  find_library(MOSQUITTO_LIBRARY mosquitto REQUIRED)
  add_library(hox_mosquitto STATIC IMPORTED)
  set_target_properties(hox_mosquitto PROPERTIES IMPORTED_LOCATION ${MOSQUITTO_LIBRARY})
  target_include_directories(hox_mosquitto INTERFACE ${MOSQUITTO_INCLUDE_DIR})
  target_compile_definitions(hox_mosquitto INTERFACE LIBMOSQUITTO_STATIC)
  target_link_libraries(hox_mosquitto INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32)
  target_link_libraries(hox_integrations PRIVATE hox_mosquitto)
elseif(HOX_MQTT)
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
