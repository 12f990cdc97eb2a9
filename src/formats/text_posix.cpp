// The ANSI code page on Linux is Windows-1252, the code page of the systems
// whose files we share. It differs from Latin-1 only in 80..9F; those 32
// bytes are looked up, all others equal their code point.
#include <cstdint>

#include "formats/text.h"

namespace hox {

namespace {

constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char AnsiByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<char>(cp);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == cp)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() + ansi.size() / 8);
    // Runs of ASCII, most of any page, are copied whole.
    for (size_t i = 0; i < ansi.size();) {
        size_t end = i;
        while (end < ansi.size() && static_cast<uint8_t>(ansi[end]) < 0x80) {
            ++end;
        }
        out.append(ansi.substr(i, end - i));
        if (end == ansi.size()) {
            break;
        }
        const auto b = static_cast<uint8_t>(ansi[end]);
        AppendUtf8(out, b < 0xA0 ? kHighControls[b - 0x80] : char32_t{b});
        i = end + 1;
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = 0;
        out += NextUtf8CodePoint(utf8, i, cp) ? AnsiByteOf(cp) : '?';
    }
    return out;
}

}  // namespace hox
