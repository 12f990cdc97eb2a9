// The regional format and the number texts. Everything here is locale-free:
// the locale is consulted once by InitRegionalFormat, and all conversions go
// through std::to_chars / std::from_chars and our own scanners.
#include "formats/regional.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "os/errors.h"

namespace hox {

namespace {

// Written once at start-up (or by tests before threads exist), read afterwards.
TRegionalFormat gFormat;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A finite value rounded to 15 significant digits: |value| = 0.d1d2..d15 x
// 10^(exponent + 1), i.e. d1 is the digit at 10^exponent.
struct TDecimal {
    bool Negative = false;
    std::string Digits;  // exactly 15 digits; all zero only for a zero value
    int Exponent = 0;
};

TDecimal ConvertToDecimal(double value) {
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    // buf holds "d.ddddddddddddddde[+-]x..."
    TDecimal d;
    d.Negative = std::signbit(value);
    d.Digits.assign(1, buf[0]);
    d.Digits.append(buf + 2, buf + 16);
    const char* e = buf + 17;  // after 'e'
    const bool negativeExponent = *e == '-';
    std::from_chars(e + 1, res.ptr, d.Exponent);
    if (negativeExponent)
        d.Exponent = -d.Exponent;
    return d;
}

// The exact conversion costs a few hundred nanoseconds, and the pages and
// answers of live values convert the same few values on every request until
// the next poll: each thread keeps the last results, one per slot of a small
// table addressed by the value's bits.
TDecimal ToDecimal(double value) {
    struct TSlot {
        uint64_t Bits = 0;
        bool Used = false;
        TDecimal Decimal;
    };
    thread_local std::array<TSlot, 64> slots;
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    TSlot& slot = slots[(bits * 0x9E3779B97F4A7C15ull) >> 58];
    if (!slot.Used || slot.Bits != bits) {
        slot = TSlot{bits, true, ConvertToDecimal(value)};
    }
    return slot.Decimal;
}

std::string NonFinite(double value) {
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// Strips strftime flags, width and E/O modifiers; returns the conversion
// character and advances i past it, or 0 at a malformed end.
char NextConversion(std::string_view fmt, size_t& i) {
    ++i;  // the '%'
    while (i < fmt.size() && std::strchr("-_0^#", fmt[i]) != nullptr)
        ++i;
    while (i < fmt.size() && IsDigit(fmt[i]))
        ++i;
    if (i < fmt.size() && (fmt[i] == 'E' || fmt[i] == 'O'))
        ++i;
    return i < fmt.size() ? fmt[i++] : '\0';
}

// The fields of a strftime pattern, mapped through `field` (0 for fields that
// do not count), and the first literal character after the first field.
template <typename FieldOf>
void ScanPattern(std::string_view fmt, FieldOf field, std::string& fields, char& separator) {
    separator = '\0';
    for (size_t i = 0; i < fmt.size();) {
        if (fmt[i] == '%') {
            const char f = field(NextConversion(fmt, i));
            if (f != 0 && fields.find(f) == std::string::npos)
                fields += f;
        } else {
            if (fields.size() == 1 && separator == '\0')
                separator = fmt[i];
            ++i;
        }
    }
}

bool IsSeparatorChar(char c) {
    return c > ' ' && c < 0x7F && !IsDigit(c) && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

std::string ExpandShorthands(std::string_view fmt) {
    std::string out;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size()) {
            const char c = fmt[i + 1];
            const char* expansion = c == 'D'   ? "%m/%d/%y"
                                    : c == 'F' ? "%Y-%m-%d"
                                    : c == 'T' ? "%H:%M:%S"
                                    : c == 'R' ? "%H:%M"
                                    : c == 'r' ? "%I:%M:%S %p"
                                               : nullptr;
            if (expansion != nullptr) {
                out += expansion;
                ++i;
                continue;
            }
            out += fmt[i++];  // keep "%%" and "%x" pairs together
        }
        out += fmt[i];
    }
    return out;
}

// The power of ten of the first significant digit of a validated number given
// by its digit runs; saturates for absurd exponents.
int64_t LeadingPowerOfTen(std::string_view intDigits, std::string_view fracDigits,
                          std::string_view expDigits, bool negativeExponent) {
    int64_t exponent = 0;
    for (char c : expDigits)
        exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1000000);
    if (negativeExponent)
        exponent = -exponent;
    const size_t firstInt = intDigits.find_first_not_of('0');
    if (firstInt != std::string_view::npos)
        return exponent + (intDigits.size() - firstInt) - 1;
    const size_t firstFrac = fracDigits.find_first_not_of('0');
    return exponent - static_cast<int64_t>(firstFrac == std::string_view::npos ? 0 : firstFrac) - 1;
}

// The digits of a number from its first significant one on, without
// trailing zeros: "001.2500" gives "125".
std::string SignificantDigits(std::string_view intDigits, std::string_view fracDigits) {
    std::string digits(intDigits);
    digits.append(fracDigits);
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits;
}

// Whether a number too large for a double lies less than half a unit of the
// 15th digit above the largest double, 1.7976931348623157E308: the general
// form writes the largest doubles as 1.79769313486232E308, and that text must
// read back.
bool RoundsToLargestDouble(std::string_view intDigits, std::string_view fracDigits,
                           int64_t powerOfTen) {
    return powerOfTen == 308 && SignificantDigits(intDigits, fracDigits) < "1797693134862325";
}

// Whether all eight bytes of a little-endian word are ASCII digits: adding 6
// carries a digit's low nibble into the high one exactly when it is above 9.
bool EightDigits(uint64_t word) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
    return ((word & kHigh) | (((word + 0x0606060606060606) & kHigh) >> 4)) == 0x3333333333333333;
}

// The number the eight digits of a little-endian word spell, the first byte
// the most significant digit: pairs, then fours, then all eight combined by
// three multiplications instead of a chain of eight.
uint64_t EightDigitsValue(uint64_t word) {
    word -= 0x3030303030303030;
    word = word * 10 + (word >> 8);
    return ((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
            ((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
           32;
}

// Adds the digits from p on to digits (wrapping beyond 19, which callers
// refuse) and returns where they end. Numbers in day files have up to 15
// digits, so they are taken eight at a time where the text allows it.
const char* ReadDigits(const char* p, const char* end, uint64_t& digits) {
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (!EightDigits(word))
                break;
            digits = digits * 100000000 + EightDigitsValue(word);
            p += 8;
        }
    }
    for (; p != end && IsDigit(*p); ++p)
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    return p;
}

// The usual number, read in one pass: an optional minus, digits, optionally
// the separator and more digits, no exponent, at most 19 digits which, read
// as one integer, fit into the 53 bits of a double. That integer and the
// power of ten of its decimals are then exact doubles, and one division,
// rounded to nearest as every IEEE division is, gives the double nearest to
// the number: what from_chars gives, at a fraction of its cost (day files
// hold one number per sample). False for any other text.
bool TryPlainDecimal(std::string_view text, char decimalSeparator, double& out) {
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                              1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                              1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    const char* const intStart = p;
    uint64_t digits = 0;  // wraps beyond 19 digits, which are refused below
    p = ReadDigits(p, end, digits);
    if (p == intStart)
        return false;
    const ptrdiff_t intCount = p - intStart;
    ptrdiff_t decimals = 0;
    if (p != end) {
        if (*p != decimalSeparator)
            return false;
        const char* const fracStart = ++p;
        p = ReadDigits(p, end, digits);
        decimals = p - fracStart;
        if (p != end || decimals == 0)
            return false;
    }
    if (intCount + decimals > 19 || digits > uint64_t{1} << 53)
        return false;
    const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
    out = negative ? -value : value;
    return true;
}

}  // namespace

TRegionalFormat RegionalFormatFromLocale(std::string_view decimalPoint, std::string_view dateFormat,
                                         std::string_view timeFormat) {
    TRegionalFormat format;
    if (decimalPoint.size() == 1 && IsSeparatorChar(decimalPoint[0])) {
        format.DecimalSeparator = decimalPoint[0];
    }

    std::string order;
    char separator = '\0';
    ScanPattern(
        ExpandShorthands(dateFormat),
        [](char c) -> char {
            if (c == 'd' || c == 'e')
                return 'd';
            if (c == 'm' || c == 'b' || c == 'B' || c == 'h')
                return 'm';
            if (c == 'y' || c == 'Y' || c == 'G' || c == 'g')
                return 'y';
            return 0;
        },
        order, separator);
    if (order == "dmy" || order == "mdy" || order == "ymd")
        format.DateOrder = order;
    if (IsSeparatorChar(separator))
        format.DateSeparator = separator;

    std::string timeFields;
    ScanPattern(
        ExpandShorthands(timeFormat),
        [](char c) -> char {
            if (c == 'H' || c == 'I' || c == 'k' || c == 'l')
                return 'h';
            return c == 'M' ? 'n' : 0;
        },
        timeFields, separator);
    if (timeFields.size() == 2 && IsSeparatorChar(separator))
        format.TimeSeparator = separator;
    return format;
}

std::string StrftimeFromWindowsPattern(std::string_view pattern) {
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted text is literal; two quotes in a row stand for one.
            const size_t end = pattern.find('\'', i + 1);
            const std::string_view text = pattern.substr(
                i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            for (char t : text) {
                out += t == '%' ? "%%" : std::string(1, t);
            }
            if (text.empty() && end != std::string_view::npos)
                out += '\'';
            i = end == std::string_view::npos ? pattern.size() : end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        switch (c) {
            case 'd':
                out += run >= 3 ? "%a" : "%d";
                break;
            case 'M':
                out += run >= 3 ? "%b" : "%m";
                break;
            case 'y':
                out += "%Y";
                break;
            case 'g':
                out += "%G";
                break;
            case 'H':
            case 'h':
                out += "%H";
                break;
            case 'm':
                out += "%M";
                break;
            case 's':
                out += "%S";
                break;
            case 't':
                out += "%p";
                break;
            case '%':
                out.append(2 * run, '%');
                break;
            default:
                out.append(run, c);
        }
        i += run;
    }
    return out;
}

void SetRegionalFormat(const TRegionalFormat& format) {
    gFormat = format;
}

const TRegionalFormat& Regional() {
    return gFormat;
}

std::string FloatToStrGeneral(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFinite(value);
    if (value == 0)
        return "0";
    const TDecimal d = ToDecimal(value);
    const size_t used = d.Digits.find_last_not_of('0') + 1;
    const std::string_view digits = std::string_view(d.Digits).substr(0, used);
    std::string out = d.Negative ? "-" : "";
    if (d.Exponent >= -5 && d.Exponent < 15) {
        if (d.Exponent < 0) {
            out += '0';
            out += decimalSeparator;
            out.append(-d.Exponent - 1, '0');
            out += digits;
        } else {
            const size_t intDigits = d.Exponent + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += decimalSeparator;
                out += digits.substr(intDigits);
            }
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += decimalSeparator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(d.Exponent);
    }
    return out;
}

std::string FloatToStr(double value) {
    return FloatToStrGeneral(value, Regional().DecimalSeparator);
}

std::string FormatFixed2(double value, char decimalSeparator) {
    if (!std::isfinite(value))
        return NonFinite(value);
    // Rounding the 15-digit decimal form, half away from zero, gives 1.005 ->
    // 1.01 as a reader of the decimal text expects, not 1.00 from the binary.
    const TDecimal d = ToDecimal(value);
    const int keep = d.Exponent + 3;  // digits down to the hundredths
    std::string hundredths;
    if (keep >= static_cast<int>(d.Digits.size())) {
        hundredths = d.Digits + std::string(keep - d.Digits.size(), '0');
    } else if (keep >= 0) {
        hundredths = d.Digits.substr(0, keep);
        if (d.Digits[keep] >= '5') {
            int k = keep - 1;
            for (; k >= 0 && hundredths[k] == '9'; --k)
                hundredths[k] = '0';
            if (k >= 0) {
                ++hundredths[k];
            } else {
                hundredths.insert(hundredths.begin(), '1');
            }
        }
    }
    const size_t firstNonZero = hundredths.find_first_not_of('0');
    const bool zero = firstNonZero == std::string::npos;
    hundredths.erase(0, zero ? hundredths.size() : firstNonZero);
    if (hundredths.size() < 3)
        hundredths.insert(0, 3 - hundredths.size(), '0');
    std::string out = d.Negative && !zero ? "-" : "";
    out.append(hundredths, 0, hundredths.size() - 2);
    out += decimalSeparator;
    out.append(hundredths, hundredths.size() - 2, 2);
    return out;
}

bool TryStrToFloat(std::string_view text, double& out, char decimalSeparator) {
    if (TryPlainDecimal(text, decimalSeparator, out))
        return true;
    // Validate the whole syntax first; from_chars alone would accept a prefix,
    // "inf", "nan" and hexadecimal forms.
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const size_t intStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    const size_t intEnd = i;
    if (intEnd == intStart)
        return false;
    size_t fracStart = i, fracEnd = i;
    if (i < text.size() && text[i] == decimalSeparator) {
        fracStart = ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        fracEnd = i;
        if (fracEnd == fracStart)
            return false;
    }
    size_t expStart = i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        expStart = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        if (i == expStart)
            return false;
    }
    if (i != text.size())
        return false;

    std::string normal;
    normal.reserve(text.size() + 1);
    if (negative)
        normal += '-';
    normal.append(text.substr(intStart, intEnd - intStart));
    if (fracEnd > fracStart) {
        normal += '.';
        normal.append(text.substr(fracStart, fracEnd - fracStart));
    }
    if (expStart < text.size()) {
        normal += 'e';
        if (negativeExponent)
            normal += '-';
        normal.append(text.substr(expStart));
    }
    double value = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small to represent is zero; too large is no number, unless it
        // is the text of the largest double.
        const std::string_view intDigits = text.substr(intStart, intEnd - intStart);
        const std::string_view fracDigits = text.substr(fracStart, fracEnd - fracStart);
        const int64_t power =
            LeadingPowerOfTen(intDigits, fracDigits, text.substr(expStart), negativeExponent);
        if (power < 0) {
            value = negative ? -0.0 : 0.0;
        } else if (RoundsToLargestDouble(intDigits, fracDigits, power)) {
            value =
                negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
        } else {
            return false;
        }
    } else if (res.ec != std::errc() || res.ptr != normal.data() + normal.size()) {
        return false;
    }
    out = value;
    return true;
}

bool TryStrToFloat(std::string_view text, double& out) {
    return TryStrToFloat(text, out, Regional().DecimalSeparator);
}

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!TryStrToFloat(text, value)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return value;
}

bool TryStrToInt(std::string_view text, int& out) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    uint32_t pattern = 0;
    if (!rest.empty() &&
        (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X' ||
         (rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')))) {
        const std::string_view hex = rest.substr(rest[0] == '0' ? 2 : 1);
        if (hex.empty() || hex.size() > 8)
            return false;
        const auto res = std::from_chars(hex.data(), hex.data() + hex.size(), pattern, 16);
        if (res.ec != std::errc() || res.ptr != hex.data() + hex.size())
            return false;
        if (negative)
            pattern = 0u - pattern;
        out = static_cast<int32_t>(pattern);
        return true;
    }
    if (rest.empty())
        return false;
    int64_t value = 0;
    for (char c : rest) {
        if (!IsDigit(c))
            return false;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace hox
