# Pictures: the canvas, the font (FreeType; fontconfig finds it on Linux) and
# the PNG, JPEG and BMP codecs.
hox_sources(graphics_sources)
add_library(hox_graphics STATIC ${graphics_sources})
target_link_libraries(hox_graphics PUBLIC hox_formats
                      PRIVATE Freetype::Freetype PNG::PNG JPEG::JPEG ZLIB::ZLIB)
if(NOT WIN32)
  target_link_libraries(hox_graphics PRIVATE PkgConfig::FONTCONFIG)
endif()
