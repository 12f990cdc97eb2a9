hox_test(graphics_test
         SOURCES canvas_test.cpp font_test.cpp image_codecs_test.cpp
         LIBS hox_graphics PNG::PNG JPEG::JPEG ZLIB::ZLIB)
