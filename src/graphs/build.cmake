# History graphs: the curves asked for, their samples from the day files, and
# the rendering. The only users of the canvas, the font and the picture codecs.
set(here ${CMAKE_CURRENT_LIST_DIR})
add_library(hox_graphs STATIC ${here}/curves.cpp ${here}/samples.cpp ${here}/render.cpp)
target_link_libraries(hox_graphs PUBLIC hox_logging hox_graphics hox_formats)
