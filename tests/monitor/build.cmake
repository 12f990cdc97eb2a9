hox_test(monitor_test
  SOURCES monitor_list_test.cpp data_pairs_test.cpp
  LIBS hox_monitor)
