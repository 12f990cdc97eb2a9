hox_test(acquisition_test SOURCES data_poll_test.cpp LIBS hox_acquisition hox_http)
