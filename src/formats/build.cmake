# Texts and their formats: UTF-8 and wide texts, the regional number and date
# texts, dates and clocks, JSON, TOML and the day files' field encoding.
hox_sources(formats_sources)
add_library(hox_formats STATIC ${formats_sources})
# toml++ is used header-only (Debian's libtomlplusplus-dev), by toml.cpp alone.
find_path(HOX_TOMLPP_INCLUDE toml++/toml.h REQUIRED)
target_include_directories(hox_formats PRIVATE ${HOX_TOMLPP_INCLUDE})
target_link_libraries(hox_formats PUBLIC hox_os nlohmann_json::nlohmann_json)
