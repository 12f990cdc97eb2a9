# Monitor logging: day files, their indexes, the daily summary and the logging thread.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_logging STATIC ${here}/day_file.cpp ${here}/day_summary.cpp
            ${here}/day_index.cpp ${here}/day_stamps.cpp ${here}/history_reader.cpp ${here}/index_builder.cpp
            ${here}/log_thread.cpp)
target_link_libraries(hox_logging PUBLIC hox_monitor hox_formats PRIVATE ZLIB::ZLIB)
