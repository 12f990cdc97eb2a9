hox_test(integrations_test SOURCES ha_discovery_test.cpp LIBS hox_integrations)
# Against a real broker: mosquitto and mosquitto_sub from Debian.
hox_test(mqtt_publisher_test SOURCES mqtt_publisher_test.cpp LIBS hox_integrations)
