# The operating-system layer: files, durable files and their watch, streams,
# threads, child processes and their figures, the program's arguments, serial
# ports, the terminal, the wait on a client's socket, the memory budget and
# the log limiter. Outside it only the _posix and _win halves of other
# folders include POSIX or Windows headers.
hox_sources(os_sources)
add_library(hox_os STATIC ${os_sources})
target_include_directories(hox_os PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(hox_os PUBLIC Threads::Threads)
if(WIN32)
  target_link_libraries(hox_os PUBLIC psapi ws2_32 shell32)
endif()
