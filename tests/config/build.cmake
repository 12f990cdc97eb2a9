hox_test(config_test SOURCES settings_test.cpp service_conf_test.cpp alert_conf_test.cpp
                             forward_conf_test.cpp
         LIBS hox_config)
