hox_test(integrations_test SOURCES ha_discovery_test.cpp forward_batch_test.cpp LIBS hox_integrations)
# Against a real broker: mosquitto and mosquitto_sub from Debian.
hox_test(mqtt_publisher_test SOURCES mqtt_publisher_test.cpp LIBS hox_integrations)
# Against real databases: victoria-metrics from Debian.
if(HOX_FORWARD)
  hox_test(forwarder_test SOURCES forwarder_test.cpp LIBS hox_integrations)
endif()
