# The integrations into the owner's home automation: the MQTT publisher with
# Home Assistant discovery.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_integrations STATIC ${here}/ha_discovery.cpp ${here}/mqtt_publisher.cpp)
target_link_libraries(hox_integrations PUBLIC hox_config hox_monitor hox_mqtt)
target_compile_definitions(hox_integrations PRIVATE HOX_VERSION="${PROJECT_VERSION}")
