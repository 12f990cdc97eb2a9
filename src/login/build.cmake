# Logins: the users file, password hashes and the guessing throttle.
# Password hashes need libsodium, which Debian has for Linux only: a build
# without it (the Windows cross build) has password_hash_none.cpp, which
# refuses every hash, and the server refuses to start with logins.
if(NOT WIN32)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
endif()
hox_sources(login_sources)
if(SODIUM_FOUND)
  list(FILTER login_sources EXCLUDE REGEX "_none\\.cpp$")
else()
  list(FILTER login_sources EXCLUDE REGEX "password_hash\\.cpp$")
endif()
add_library(hox_login STATIC ${login_sources})
target_link_libraries(hox_login PUBLIC hox_os)
if(SODIUM_FOUND)
  target_link_libraries(hox_login PRIVATE PkgConfig::SODIUM)
endif()
