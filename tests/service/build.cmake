hox_test(service_test SOURCES service_host_test.cpp LIBS hox_service)
add_dependencies(service_test hoxmondata)

# The worker thread with its HTTP server, and the poll and value intake it runs.
hox_test(service_worker_test SOURCES service_worker_test.cpp intake_test.cpp alerts_service_test.cpp
         LIBS hox_service)
