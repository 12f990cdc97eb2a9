hox_test(alerts_test SOURCES alert_engine_test.cpp alert_text_test.cpp LIBS hox_alerts)
# The channels against real parts: a local HTTPS receiver with certificates of
# the openssl tool, mosquitto and mosquitto_sub.
hox_test(alert_notifier_test SOURCES alert_notifier_test.cpp
         LIBS hox_alerts Boost::boost OpenSSL::SSL OpenSSL::Crypto)
# Mail against a real server: python3-aiosmtpd with STARTTLS and a login.
if(HOX_MAIL)
  hox_test(smtp_client_test SOURCES smtp_client_test.cpp LIBS hox_alerts)
endif()
