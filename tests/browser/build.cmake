# The pages in headless chromium: node's test runner drives Debian's chromium
# through playwright-core against the real service on a prepared program
# directory.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_executable(history_page_fixture ${here}/history_page_fixture.cpp)
target_link_libraries(history_page_fixture PRIVATE hox_logging hox_config)
add_test(NAME browser_history_page
         COMMAND ${here}/run-browser-test ${here}/history_page.test.mjs)
set_tests_properties(browser_history_page PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 180
  ENVIRONMENT "HOX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;HOX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
add_dependencies(history_page_fixture hoxmondata)
