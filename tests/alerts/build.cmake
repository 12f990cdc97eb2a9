hox_test(alerts_test SOURCES alert_engine_test.cpp alert_text_test.cpp LIBS hox_alerts)
