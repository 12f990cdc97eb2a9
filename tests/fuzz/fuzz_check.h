// What the fuzz targets share: a property check that names the rule an input
// broke before it ends the run, so that libFuzzer keeps the input as a crash
// and its report says what went wrong; and the input as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace hox::fuzz {

inline void Require(bool holds, const char* property, const char* file, int line) {
    if (!holds) {
        std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, property);
        std::abort();
    }
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace hox::fuzz

#define HOX_REQUIRE(condition) ::hox::fuzz::Require((condition), #condition, __FILE__, __LINE__)
