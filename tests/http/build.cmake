set(http_test_client ${CMAKE_SOURCE_DIR}/tests/support/http_test_client.cpp)
hox_test(http_protocol_test SOURCES http_protocol_test.cpp http_address_test.cpp LIBS hox_http)
hox_test(http_server_test SOURCES http_server_test.cpp ${http_test_client} LIBS hox_http)
hox_test(http_client_test SOURCES http_client_test.cpp ${http_test_client} LIBS hox_http)
hox_test(worker_pool_test SOURCES worker_pool_test.cpp LIBS hox_http)

# HTTPS with real clients: the openssl program, a verifying client.
hox_test(http_tls_test SOURCES http_tls_test.cpp ${http_test_client}
         LIBS hox_http Boost::boost OpenSSL::SSL OpenSSL::Crypto)

# The users file and password hashes, and the guessing throttle.
hox_test(login_test SOURCES login_test.cpp LIBS hox_http)
