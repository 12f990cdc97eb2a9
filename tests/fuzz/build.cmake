# libFuzzer targets, one per parser, built only by a HOX_FUZZ build (clang):
# build-fuzz/bin/<name>_fuzz from <name>_fuzz.cpp, its seeds in corpus/<name>/.
# scripts/run-fuzz builds the target fuzz_targets and runs each of them.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_custom_target(fuzz_targets)

# hox_fuzz(NAME LIBS ...): one fuzz target, linked with libFuzzer's main.
function(hox_fuzz name)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name}_fuzz ${here}/${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
  target_include_directories(${name}_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name}_fuzz)
endfunction()

hox_fuzz(settings_dat LIBS hox_config)
hox_fuzz(monitor_list LIBS hox_monitor)
hox_fuzz(data_pairs LIBS hox_monitor)
hox_fuzz(day_file LIBS hox_logging)
hox_fuzz(boiler_frames LIBS hox_bridge)
hox_fuzz(frame_splitter LIBS hox_bridge)
hox_fuzz(http_target LIBS hox_webserver)
hox_fuzz(page_templates LIBS hox_webserver)
hox_fuzz(graph_params LIBS hox_webserver)
hox_fuzz(history_params LIBS hox_webserver)
hox_fuzz(regional LIBS hox_formats)
