# Live data acquisition: the poll of the companion data service.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_acquisition STATIC ${here}/data_poll.cpp)
target_link_libraries(hox_acquisition PUBLIC hox_http hox_formats)
