hox_test(formats_test
  SOURCES datetime_test.cpp text_test.cpp regional_test.cpp json_test.cpp field_codec_test.cpp
          local_time_test.cpp day_offsets_test.cpp
  LIBS hox_formats)
