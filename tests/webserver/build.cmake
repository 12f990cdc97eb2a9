# Request handling, page templates, values JSON, the Monitor parameter and the
# graph parameters, tested against monitor lists built in the test; PHP pages
# against Debian's php-cli.
hox_test(webserver_test SOURCES request_handler_test.cpp page_cache_test.cpp metrics_test.cpp
         alerts_api_test.cpp
         LIBS hox_webserver)
hox_test(pages_test SOURCES page_templates_test.cpp values_json_test.cpp monitor_param_test.cpp
         demo_files_test.cpp php_pages_test.cpp
         LIBS hox_webserver)
hox_test(graph_params_test SOURCES graph_params_test.cpp LIBS hox_webserver)
hox_test(graph_requests_test SOURCES graph_requests_test.cpp LIBS hox_webserver)
# The memory budget of answers, over a real server.
hox_test(memory_budget_test SOURCES memory_budget_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/http_test_client.cpp
         LIBS hox_webserver hox_http)
# History answers over real day files, in Europe/Berlin time.
hox_test(history_test SOURCES history_params_test.cpp history_api_test.cpp
         history_index_test.cpp LIBS hox_webserver)
