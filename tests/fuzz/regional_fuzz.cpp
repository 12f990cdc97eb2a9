// Fuzz target for the regional number and date conversions. The input's first
// byte chooses the regional format (decimal separator, date order and
// separators), the rest is the text. Every conversion leaves its out value
// alone when it fails; a number or date it accepts is written by the system's
// own formatting into a text that converts back to the same value; and any
// double (the text's first eight bytes) formatted by FloatToStr or
// FormatFixed2 converts back to itself within the digits written.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/date_text.h"
#include "formats/datetime.h"
#include "formats/regional.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr double kUntouched = -12345.678;

hox::TRegionalFormat FormatOf(uint8_t choice) {
    static constexpr const char* kOrders[] = {"dmy", "mdy", "ymd"};
    static constexpr char kDateSeparators[] = {'.', '/', '-', '.'};
    hox::TRegionalFormat format;
    format.DecimalSeparator = (choice & 1) != 0 ? ',' : '.';
    format.DateOrder = kOrders[(choice >> 1) % 3];
    format.DateSeparator = kDateSeparators[(choice >> 3) & 3];
    format.TimeSeparator = (choice & 0x20) != 0 ? '.' : ':';
    return format;
}

// The text FloatToStr writes converts back to a double that FloatToStr
// writes the same way; at most half a unit of the 15th digit away.
void CheckFloatText(double value) {
    const std::string text = hox::FloatToStr(value);
    if (!std::isfinite(value)) {
        return;
    }
    double back = kUntouched;
    HOX_REQUIRE(hox::TryStrToFloat(text, back));
    HOX_REQUIRE(hox::FloatToStr(back) == text);
    HOX_REQUIRE(std::abs(back - value) <= std::abs(value) * 1e-14);

    const std::string fixed = hox::FormatFixed2(value, hox::Regional().DecimalSeparator);
    double rounded = kUntouched;
    HOX_REQUIRE(hox::TryStrToFloat(fixed, rounded));
    HOX_REQUIRE(std::abs(rounded - value) <= 0.005 + std::abs(value) * 1e-14);
}

void CheckNumber(std::string_view text) {
    double value = kUntouched;
    if (!hox::TryStrToFloat(text, value)) {
        HOX_REQUIRE(value == kUntouched);
        return;
    }
    HOX_REQUIRE(std::isfinite(value));
    CheckFloatText(value);
}

void CheckInteger(std::string_view text) {
    int value = 0x5A5A5A5A;
    if (!hox::TryStrToInt(text, value)) {
        HOX_REQUIRE(value == 0x5A5A5A5A);
        return;
    }
    int back = 0;
    HOX_REQUIRE(hox::TryStrToInt(std::to_string(value), back) && back == value);
    char hex[16];
    std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(value));
    HOX_REQUIRE(hox::TryStrToInt(hex, back) && back == value);
}

// The date and time of value in the regional short form with milliseconds.
std::string RegionalText(double value) {
    const hox::TRegionalFormat& format = hox::Regional();
    hox::TCalendarDate date;
    hox::TTimeOfDay time;
    hox::DecodeDateTime(value, date, time);
    std::string text;
    for (char part : format.DateOrder) {
        char field[8];
        const int n = part == 'y' ? date.Year : part == 'm' ? date.Month : date.Day;
        std::snprintf(field, sizeof field, part == 'y' ? "%04d" : "%02d", n);
        if (!text.empty()) {
            text += format.DateSeparator;
        }
        text += field;
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, " %02d%c%02d%c%02d.%03d", time.Hour, format.TimeSeparator,
                  time.Minute, format.TimeSeparator, time.Second, time.Millisecond);
    return text + clock;
}

void CheckDateTime(std::string_view text) {
    double value = kUntouched;
    if (!hox::TryStrToDateTime(text, value)) {
        HOX_REQUIRE(value == kUntouched);
        return;
    }
    double back = kUntouched;
    const std::string written = RegionalText(value);
    HOX_REQUIRE(hox::TryStrToDateTime(written, back));
    HOX_REQUIRE(back == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    hox::SetRegionalFormat(FormatOf(data[0]));
    const std::string_view text = hox::fuzz::AsText(data + 1, size - 1);
    CheckNumber(text);
    CheckInteger(text);
    CheckDateTime(text);
    if (text.size() >= 8) {
        double bits;
        std::memcpy(&bits, text.data(), sizeof bits);
        CheckFloatText(bits);
    }
    return 0;
}
