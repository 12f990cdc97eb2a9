// Little-endian 32-bit fields as the settings and stream files store them,
// for building expected file bytes in the tests of the field encoding and the
// settings. Header only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace hox::test {

// The values as consecutive little-endian 32-bit fields.
inline std::string Le32(std::initializer_list<int32_t> values) {
    std::string bytes;
    for (int32_t v : values) {
        const auto u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes += static_cast<char>((u >> shift) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace hox::test
