// UTF-8 and UTF-16 decoding, ASCII case folding and the text-page helpers, the
// same on every system.
#include "formats/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hox {

namespace {

// Unpaired surrogates and an odd last byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    // unit(i) takes the byte at i as the high byte for big-endian and the byte at i + 1 for
    // little-endian: bytes 41 00 read little-endian give 0x0041.
    constexpr char32_t kReplacement = 0xFFFD;
    auto unit = [&](size_t i) -> char32_t {
        auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    // The loop runs only while a whole 16-bit unit remains, so afterwards i is either the size or
    // the index of one odd trailing byte.
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate pairs only when a full unit follows it. D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A surrogate that could not pair becomes U+FFFD. When a high surrogate is followed by
        // something other than a low one, that unit is not skipped; it is decoded on the next
        // round.
        AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? kReplacement : c);
    }
    if (i < bytes.size()) {
        AppendUtf8(out, kReplacement);
    }
    return out;
}

}  // namespace

// s[i] is read unchecked, so i must be below s.size(). Lead bytes C0, C1, F5..FF and stray
// continuation bytes 80..BF are rejected after consuming one byte.
bool NextUtf8CodePoint(std::string_view s, size_t& i, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    int length = 0;
    // Only the second byte gets a narrowed range, for E0, ED, F0 and F4. This is enough to exclude
    // overlong forms, surrogates and values above 10FFFF; later bytes need only 80..BF.
    uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            low = 0xA0;  // no overlong forms
        if (b0 == 0xED)
            high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++i;
        return false;
    }
    ++i;
    // A bad or missing continuation byte is not consumed. For example, E2 82 41 consumes E2 82 and
    // returns false, and the next call then decodes 41 as 'A'.
    for (int k = 1; k < length; ++k) {
        if (i >= s.size())
            return false;
        const uint8_t b = byte(i);
        const bool ok = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
        if (!ok)
            return false;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return true;
}

// Each branch puts the top bits into the lead byte and six bits into each following byte. U+20AC
// gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Lengths are compared first because folding only ASCII letters never changes a length. Bytes of
// 0x80 and above must match exactly.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A UTF-8 byte-order mark is stripped and the rest is passed on unchecked. Without a mark, the
// bytes go through AnsiToUtf8.
std::string DecodeTextFile(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Utf16ToUtf8(bytes.substr(2), true);
    }
    return AnsiToUtf8(bytes);
}

// Each dash closes the part before it, and the text after the last dash is always added. So ""
// yields one empty part, and "-" yields two.
std::vector<std::string_view> SplitAtDash(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t dash = text.find('-'); dash != std::string_view::npos;
         dash = text.find('-', start)) {
        parts.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// Copies the lines whole, found by memchr for each kind of line end: a page
// is served with this on every request.
std::string NormalizeLineBreaks(std::string_view text) {
    std::string out;
    // The extra room is for the CR or LF that single-character line ends gain.
    out.reserve(text.size() + text.size() / 32 + 2);
    const char* p = text.data();
    const char* const end = p + text.size();
    auto next = [end](const char* from, char c) {
        const void* found = std::memchr(from, c, static_cast<size_t>(end - from));
        return found ? static_cast<const char*>(found) : end;
    };
    // cr and lf cache the next occurrence of each character and are searched again only once p has
    // passed them. This way memchr scans each byte at most once per character.
    const char* cr = next(p, '\r');  // the first CR at or behind p, or end
    const char* lf = next(p, '\n');
    while (p < end) {
        if (cr < p) {
            cr = next(p, '\r');
        }
        if (lf < p) {
            lf = next(p, '\n');
        }
        // The nearer line end closes the line. When neither remains, lineEnd is end: the rest gets
        // its CR LF and the loop stops. A text that already ends in a break stops at the while
        // test instead, so no empty line is added.
        const char* const lineEnd = std::min(cr, lf);
        out.append(p, lineEnd);
        out += "\r\n";
        if (lineEnd == end) {
            break;
        }
        // A CR directly followed by an LF is one break, so both are skipped. In "a\r\nb", p moves
        // two bytes to "b".
        p = lineEnd + (lineEnd == cr && lf != end && lineEnd + 1 == lf ? 2 : 1);
    }
    return out;
}

// The empty text counts as normal because NormalizeLineBreaks leaves it empty. Any other text must
// end in CR LF because its last line always gets one.
bool HasNormalLineBreaks(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (!text.ends_with("\r\n")) {
        return false;
    }
    // Every CR is followed by an LF, and every LF follows a CR.
    for (size_t at = text.find('\r'); at != std::string_view::npos; at = text.find('\r', at + 1)) {
        if (at + 1 == text.size() || text[at + 1] != '\n') {
            return false;
        }
    }
    for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            return false;
        }
    }
    return true;
}

// Any host containing a colon is taken as an IPv6 literal and bracketed. Names and IPv4 addresses
// stay bare, as in "localhost:80".
std::string HostPortText(const std::string& host, uint16_t port) {
    const bool v6Literal = host.find(':') != std::string::npos;
    return (v6Literal ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string SecondsText(std::chrono::steady_clock::duration d) {
    char text[32];
    // %.1f rounds to one decimal, so 1500 ms becomes "1.5 s".
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace hox
