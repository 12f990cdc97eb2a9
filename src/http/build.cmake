# HTTP on Boost.Beast: the server (sessions, connections, protocol, TLS, the
# login gate with its users file, password hashes and throttle, the worker
# pool and the server's log) and the client.
#
# HTTPS needs OpenSSL and password hashes libsodium: Debian's packages on
# Linux, the static libraries of scripts/windows-deps in the Windows cross
# build. A build without them would leave out http_tls.cpp and have
# password_hash_none.cpp, which refuses every hash; such a server refuses to
# start when TLS or logins are asked for.
if(WIN32)
  set(OPENSSL_USE_STATIC_LIBS ON)
  find_package(OpenSSL 3 REQUIRED)
  # OpenSSL's static libraries call Winsock and the certificate store.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32)
  # The cross build's libsodium has no pkg-config file the host's pkg-config
  # would read; SODIUM_STATIC keeps its header from asking for a DLL.
  find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
  find_library(SODIUM_LIBRARY sodium REQUIRED)
  add_library(PkgConfig::SODIUM INTERFACE IMPORTED)
  target_include_directories(PkgConfig::SODIUM INTERFACE ${SODIUM_INCLUDE_DIR})
  target_link_libraries(PkgConfig::SODIUM INTERFACE ${SODIUM_LIBRARY})
  target_compile_definitions(PkgConfig::SODIUM INTERFACE SODIUM_STATIC)
  set(SODIUM_FOUND TRUE)
else()
  find_package(OpenSSL 3 REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
hox_sources(http_sources)
if(NOT OPENSSL_FOUND)
  list(FILTER http_sources EXCLUDE REGEX "(http_tls|tls_roots_posix|tls_roots_win)\\.cpp$")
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
