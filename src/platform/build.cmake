# The platform layer: the only code that knows POSIX, the Windows API, Beast,
# FreeType, libpng, libjpeg, toml++ and libmosquitto. Split into libraries so
# that a program links only what it uses.
set(here ${CMAKE_CURRENT_LIST_DIR})
file(GLOB all_sources CONFIGURE_DEPENDS ${here}/*.cpp)
file(GLOB http_sources CONFIGURE_DEPENDS ${here}/http_*.cpp)
file(GLOB graphics_sources CONFIGURE_DEPENDS ${here}/canvas*.cpp
     ${here}/font*.cpp ${here}/image_codecs*.cpp)
file(GLOB host_sources CONFIGURE_DEPENDS ${here}/service_host*.cpp)
file(GLOB login_sources CONFIGURE_DEPENDS ${here}/login_*.cpp ${here}/password_hash*.cpp)
file(GLOB mqtt_sources CONFIGURE_DEPENDS ${here}/mqtt_client*.cpp)
# A concern with an operating-system half has foo.cpp for the shared part and
# foo_posix.cpp / foo_win.cpp for the halves; each build takes its own half.
if(WIN32)
  set(other_half "_posix\\.cpp$")
else()
  set(other_half "_win\\.cpp$")
endif()
foreach(list all_sources http_sources graphics_sources host_sources login_sources)
  list(FILTER ${list} EXCLUDE REGEX ${other_half})
endforeach()
set(base_sources ${all_sources})
list(REMOVE_ITEM base_sources ${http_sources} ${graphics_sources} ${host_sources}
     ${login_sources} ${mqtt_sources} "")

# toml++ is used header-only (Debian's libtomlplusplus-dev), by toml.cpp alone.
find_path(HOX_TOMLPP_INCLUDE toml++/toml.h REQUIRED)

add_library(hox_platform STATIC ${base_sources})
target_include_directories(hox_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(hox_platform PRIVATE ${HOX_TOMLPP_INCLUDE})
target_link_libraries(hox_platform PUBLIC nlohmann_json::nlohmann_json Threads::Threads)
if(WIN32)
  target_link_libraries(hox_platform PUBLIC psapi)
endif()

# MQTT through libmosquitto (Debian's libmosquitto-dev). The Windows build has
# no libmosquitto: there mqtt_client_none.cpp says so to whoever asks.
if(WIN32)
  set(HOX_MQTT_DEFAULT OFF)
else()
  set(HOX_MQTT_DEFAULT ON)
endif()
option(HOX_MQTT "Build the MQTT client (needs libmosquitto)" ${HOX_MQTT_DEFAULT})
if(HOX_MQTT)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
  add_library(hox_mqtt STATIC ${here}/mqtt_client.cpp)
  target_link_libraries(hox_mqtt PUBLIC hox_platform PRIVATE PkgConfig::MOSQUITTO)
else()
  add_library(hox_mqtt STATIC ${here}/mqtt_client_none.cpp)
  target_link_libraries(hox_mqtt PUBLIC hox_platform)
endif()

# HTTPS and logins need OpenSSL and libsodium, which Debian has for Linux only:
# builds without them (the Windows cross build) have neither, and the server
# refuses to start when they are asked for.
if(NOT WIN32)
  find_package(OpenSSL 3 REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()

# Users files, password hashes and the guessing throttle of the logins.
if(SODIUM_FOUND)
  list(FILTER login_sources EXCLUDE REGEX "_none\\.cpp$")
else()
  list(FILTER login_sources EXCLUDE REGEX "password_hash\\.cpp$")
endif()
add_library(hox_login STATIC ${login_sources})
target_link_libraries(hox_login PUBLIC hox_platform)
if(SODIUM_FOUND)
  target_link_libraries(hox_login PRIVATE PkgConfig::SODIUM)
endif()

if(NOT OPENSSL_FOUND)
  list(FILTER http_sources EXCLUDE REGEX "http_tls\\.cpp$")
endif()
if(http_sources)
  add_library(hox_http STATIC ${http_sources})
  target_link_libraries(hox_http PUBLIC hox_platform hox_login PRIVATE Boost::boost)
  if(OPENSSL_FOUND)
    target_compile_definitions(hox_http PRIVATE HOX_TLS=1)
    target_link_libraries(hox_http PRIVATE OpenSSL::SSL OpenSSL::Crypto)
  else()
    target_compile_definitions(hox_http PRIVATE HOX_TLS=0)
  endif()
  if(WIN32)
    # Asio's select reactor in place of I/O completion ports. A socket bound to
    # a completion port cannot move to another io_context (Wine cannot unbind
    # it); the server no longer moves sockets, as it accepts each one into the
    # io_context of the I/O thread that serves it, and the Wine run passes on
    # completion ports too. The select reactor stays because the client's
    # cancellation (a local io_context stopped from another thread) has only
    # been tested on it, and a boiler's server on Windows has tens of
    # connections, where select costs nothing.
    target_compile_definitions(hox_http PRIVATE BOOST_ASIO_DISABLE_IOCP)
    target_link_libraries(hox_http PRIVATE ws2_32 mswsock)
  endif()
endif()

if(graphics_sources)
  add_library(hox_graphics STATIC ${graphics_sources})
  target_link_libraries(hox_graphics PUBLIC hox_platform
                        PRIVATE Freetype::Freetype PNG::PNG JPEG::JPEG ZLIB::ZLIB)
  if(NOT WIN32)
    target_link_libraries(hox_graphics PRIVATE PkgConfig::FONTCONFIG)
  endif()
endif()

if(host_sources)
  add_library(hox_service_host STATIC ${host_sources})
  target_link_libraries(hox_service_host PUBLIC hox_platform)
endif()
