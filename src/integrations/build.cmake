# The integrations into the owner's home automation: the MQTT publisher with
# Home Assistant discovery, on the MQTT client.
#
# The MQTT client speaks through libmosquitto (Debian's libmosquitto-dev). The
# Windows build has no libmosquitto: there mqtt_client_none.cpp says so to
# whoever asks.
if(WIN32)
  set(HOX_MQTT_DEFAULT OFF)
else()
  set(HOX_MQTT_DEFAULT ON)
endif()
option(HOX_MQTT "Build the MQTT client (needs libmosquitto)" ${HOX_MQTT_DEFAULT})
hox_sources(integrations_sources)
if(HOX_MQTT)
  list(FILTER integrations_sources EXCLUDE REGEX "_none\\.cpp$")
else()
  list(FILTER integrations_sources EXCLUDE REGEX "mqtt_client_posix\\.cpp$")
endif()
add_library(hox_integrations STATIC ${integrations_sources})
target_link_libraries(hox_integrations PUBLIC hox_config hox_monitor)
target_compile_definitions(hox_integrations PRIVATE HOX_VERSION="${PROJECT_VERSION}")
if(HOX_MQTT)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
  target_link_libraries(hox_integrations PRIVATE PkgConfig::MOSQUITTO)
endif()
