# HTTP on Boost.Beast: the server (sessions, connections, protocol, TLS, the
# login gate with its users file, password hashes and throttle, the worker
# pool and the server's log) and the client.
#
# HTTPS needs OpenSSL and password hashes libsodium, which Debian has for
# Linux only: a build without them (the Windows cross build) leaves out
# http_tls.cpp and has password_hash_none.cpp, which refuses every hash, and
# there the server refuses to start when TLS or logins are asked for.
if(NOT WIN32)
  find_package(OpenSSL 3 REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
hox_sources(http_sources)
if(NOT OPENSSL_FOUND)
  list(FILTER http_sources EXCLUDE REGEX "http_tls\\.cpp$")
endif()
if(SODIUM_FOUND)
  list(FILTER http_sources EXCLUDE REGEX "_none\\.cpp$")
else()
  list(FILTER http_sources EXCLUDE REGEX "password_hash\\.cpp$")
endif()
add_library(hox_http STATIC ${http_sources})
target_link_libraries(hox_http PUBLIC hox_formats PRIVATE Boost::boost)
if(OPENSSL_FOUND)
  target_compile_definitions(hox_http PRIVATE HOX_TLS=1)
  target_link_libraries(hox_http PRIVATE OpenSSL::SSL OpenSSL::Crypto)
else()
  target_compile_definitions(hox_http PRIVATE HOX_TLS=0)
endif()
if(SODIUM_FOUND)
  target_link_libraries(hox_http PRIVATE PkgConfig::SODIUM)
endif()
if(WIN32)
  # I/O completion ports (Asio's default on Windows): every socket operation
  # completes through the port, none goes through a select reactor (see
  # THttpSession::WaitForRequest). A socket is accepted into the io_context
  # of the I/O thread that serves it and never moves to another: a socket
  # bound to a port cannot.
  target_link_libraries(hox_http PRIVATE ws2_32 mswsock)
endif()
