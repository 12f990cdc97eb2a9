# The service host: runs a program as a systemd service or in the foreground
# on Linux, as a Windows service on Windows, and brings it the OS's stop,
# pause and reload requests.
hox_sources(host_sources)
add_library(hox_host STATIC ${host_sources})
target_link_libraries(hox_host PUBLIC hox_formats)
