hox_test(os_test
  SOURCES stream_test.cpp log_limiter_test.cpp memory_budget_test.cpp file_watch_test.cpp
          file_test.cpp
  LIBS hox_os)
hox_test(thread_test SOURCES thread_test.cpp LIBS hox_os)
hox_test(stop_sleep_test SOURCES stop_sleep_test.cpp LIBS hox_os)
# Child processes against real programs (/bin/sh).
hox_test(process_test SOURCES process_test.cpp LIBS hox_os)
