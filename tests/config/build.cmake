hox_test(config_test SOURCES field_codec_test.cpp settings_test.cpp service_conf_test.cpp
         LIBS hox_config)
