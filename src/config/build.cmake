# Configuration: the binary field routines and "settings.dat".
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_config STATIC ${here}/field_codec.cpp ${here}/settings.cpp)
target_link_libraries(hox_config PUBLIC hox_platform)
