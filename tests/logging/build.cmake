set(here ${CMAKE_CURRENT_LIST_DIR})
hox_test(logging_test SOURCES day_file_test.cpp day_summary_test.cpp log_thread_test.cpp
         history_reader_test.cpp day_index_test.cpp day_file_replay_test.cpp day_stamps_test.cpp
         LIBS hox_logging)

# The crash test kills a real logging process; this is that process.
add_executable(day_file_crash_child ${here}/day_file_crash_child.cpp)
target_link_libraries(day_file_crash_child PRIVATE hox_logging)
hox_test(logging_crash_test SOURCES day_file_crash_test.cpp LIBS hox_logging)
add_dependencies(logging_crash_test day_file_crash_child)
