# The monitor data model: monitors and "monitorlist.json", data-service pairs;
# the state texts of pumps and doors.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_monitor STATIC ${here}/monitor_list.cpp ${here}/data_pairs.cpp
            ${here}/state_text.cpp)
target_link_libraries(hox_monitor PUBLIC hox_formats)
