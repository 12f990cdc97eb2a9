# The MQTT client, through libmosquitto (Debian's libmosquitto-dev). The
# Windows build has no libmosquitto: there mqtt_client_none.cpp says so to
# whoever asks.
if(WIN32)
  set(HOX_MQTT_DEFAULT OFF)
else()
  set(HOX_MQTT_DEFAULT ON)
endif()
option(HOX_MQTT "Build the MQTT client (needs libmosquitto)" ${HOX_MQTT_DEFAULT})
if(HOX_MQTT)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
  add_library(hox_mqtt STATIC ${CMAKE_CURRENT_LIST_DIR}/mqtt_client_posix.cpp)
  target_link_libraries(hox_mqtt PUBLIC hox_os PRIVATE PkgConfig::MOSQUITTO)
else()
  add_library(hox_mqtt STATIC ${CMAKE_CURRENT_LIST_DIR}/mqtt_client_none.cpp)
  target_link_libraries(hox_mqtt PUBLIC hox_os)
endif()
