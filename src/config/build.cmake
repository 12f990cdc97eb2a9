# Configuration: "settings.dat" (in the field encoding of formats/field_codec.h);
# the optional "hoxmondata.conf" (TOML) and its editor. The file's check opens what it
# names as the web server would, so it links the server's libraries.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_config STATIC ${here}/settings.cpp ${here}/service_conf.cpp ${here}/alert_conf.cpp
            ${here}/forward_conf.cpp ${here}/conf_edit.cpp)
target_link_libraries(hox_config PUBLIC hox_formats hox_http hox_monitor)
