# hoxmonctl: the admin tool for settings.dat, monitorlist.json, hoxmondata.conf
# and the web server's users file; it tests the channels of alerts.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_executable(hoxmonctl ${here}/main.cpp ${here}/command_line.cpp ${here}/settings_cmd.cpp
                         ${here}/monitors_cmd.cpp ${here}/log_cmd.cpp ${here}/summaries_cmd.cpp ${here}/config_cmd.cpp
                         ${here}/user_cmd.cpp ${here}/alert_cmd.cpp)
target_link_libraries(hoxmonctl PRIVATE hox_logging hox_config hox_alerts)
