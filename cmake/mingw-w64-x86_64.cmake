# Cross build for 64-bit Windows with Debian's mingw-w64, used by
# scripts/windows-deps for the libraries and scripts/windows-build for ours:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# The -posix compilers: the default win32 thread model of GCC 12 has no
# std::thread or std::mutex. Everything is linked statically, so the
# executables need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HOX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HOX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HOX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${HOX_MINGW}-windres)

# The static libraries that scripts/windows-deps builds; HOX_WIN_DEPS in the
# environment names another place. Read from the environment each time, since
# try_compile runs this file again in its own projects.
if(DEFINED ENV{HOX_WIN_DEPS})
  set(HOX_WIN_DEPS $ENV{HOX_WIN_DEPS})
else()
  get_filename_component(HOX_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build-win-deps ABSOLUTE)
endif()

# Only the target's own roots are searched for headers and libraries: the
# mingw sysroot (zlib), the libraries built for Windows, and a directory
# whose only entries link to the host's header-only Boost, nlohmann/json and
# toml++.
# Never the host's /usr/include.
set(CMAKE_FIND_ROOT_PATH /usr/${HOX_MINGW} ${HOX_WIN_DEPS}/prefix ${HOX_WIN_DEPS}/headers)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# libz.dll.a would end in .a too; CMake takes libz.a with this.
set(ZLIB_USE_STATIC_LIBS ON)

# -s: no symbol tables, which only a debugger would read.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -s")

# Cross-built programs run here under Wine: test discovery at test time
# (inside the Wine prefix the test run prepares), and CTest through wine.
find_program(HOX_WINE wine)
if(HOX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HOX_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
