# Runs the real hoxmonctl program as a child process.
hox_test(hoxmonctl_test SOURCES hoxmonctl_test.cpp LIBS hox_config)
add_dependencies(hoxmonctl_test hoxmonctl)

hox_test(hoxmonctl_log_test SOURCES log_cmd_test.cpp LIBS hox_logging)
add_dependencies(hoxmonctl_log_test hoxmonctl)

hox_test(hoxmonctl_config_test SOURCES config_cmd_test.cpp LIBS hox_config)
add_dependencies(hoxmonctl_config_test hoxmonctl)

# hoxmonctl user, and its users file read by the web server.
hox_test(hoxmonctl_user_test SOURCES user_cmd_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/http_test_client.cpp
         LIBS hox_http)
add_dependencies(hoxmonctl_user_test hoxmonctl)

# hoxmonctl alert test against a local webhook receiver and mosquitto.
hox_test(hoxmonctl_alert_test SOURCES alert_cmd_test.cpp LIBS hox_config Boost::boost)
add_dependencies(hoxmonctl_alert_test hoxmonctl)
