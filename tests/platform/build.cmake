hox_test(platform_test
  SOURCES datetime_test.cpp text_test.cpp regional_test.cpp json_test.cpp stream_test.cpp
          field_codec_test.cpp log_limiter_test.cpp memory_budget_test.cpp local_time_test.cpp
          file_watch_test.cpp
  LIBS hox_platform)
hox_test(thread_test SOURCES thread_test.cpp worker_pool_test.cpp LIBS hox_platform)
# Child processes against real programs (/bin/sh).
hox_test(process_test SOURCES process_test.cpp LIBS hox_platform)

hox_test(graphics_test
         SOURCES canvas_test.cpp font_test.cpp image_codecs_test.cpp
         LIBS hox_graphics PNG::PNG JPEG::JPEG ZLIB::ZLIB)

set(http_test_client ${CMAKE_SOURCE_DIR}/tests/support/http_test_client.cpp)
hox_test(http_protocol_test SOURCES http_protocol_test.cpp http_address_test.cpp LIBS hox_http)
hox_test(http_server_test SOURCES http_server_test.cpp ${http_test_client} LIBS hox_http)
hox_test(http_client_test SOURCES http_client_test.cpp ${http_test_client} LIBS hox_http)

# HTTPS and logins with real clients: the openssl program, a verifying client.
hox_test(login_test SOURCES login_test.cpp LIBS hox_login)
hox_test(http_tls_test SOURCES http_tls_test.cpp ${http_test_client}
         LIBS hox_http Boost::boost OpenSSL::SSL OpenSSL::Crypto)
