// The regional format of the process: decimal separator and short date/time
// format, read once from the process locale at start (InitRegionalFormat) and
// only read afterwards. Tests set it with SetRegionalFormat before they start
// any thread, so a comma system and a point system can both be tested here.
#pragma once

#include <string>
#include <string_view>

namespace hox {

struct TRegionalFormat {
    char DecimalSeparator = '.';
    // Order of day, month and year as "dmy", "mdy" or "ymd".
    std::string DateOrder = "dmy";
    char DateSeparator = '.';
    char TimeSeparator = ':';
};

// Reads the system's regional settings: on Linux LC_NUMERIC's decimal point and
// LC_TIME's D_FMT from the environment's locale, on Windows the user's decimal
// separator and short date format; falls back to the defaults above for parts
// it cannot read.
void InitRegionalFormat();
// The regional format that a locale's decimal point, D_FMT and T_FMT texts
// (strftime patterns such as "%d.%m.%Y" and "%H:%M:%S") stand for.
TRegionalFormat RegionalFormatFromLocale(std::string_view decimalPoint, std::string_view dateFormat,
                                         std::string_view timeFormat);
// A Windows date or time pattern ("dd.MM.yyyy", "M/d/yyyy", "HH:mm:ss") as the
// strftime pattern RegionalFormatFromLocale reads ("%d.%m.%Y", ...).
std::string StrftimeFromWindowsPattern(std::string_view pattern);
void SetRegionalFormat(const TRegionalFormat& format);
const TRegionalFormat& Regional();

// The general form: at most 15 significant digits, trailing zeros and a bare
// separator dropped; fixed notation for magnitudes from 0.00001 up to 15
// integer digits, otherwise scientific with "E" ("1E-6", "1.5E20").
std::string FloatToStrGeneral(double value, char decimalSeparator);
// FloatToStrGeneral with the regional separator.
std::string FloatToStr(double value);
// Pattern "#0.00": two decimals, rounded, leading minus for negative values.
std::string FormatFixed2(double value, char decimalSeparator);

// Decimal-number syntax: optional sign, digits, optionally the separator and
// more digits, optionally an exponent (E or e, optional sign, digits). No
// blanks, no thousands separators; the empty text is not a number.
bool TryStrToFloat(std::string_view text, double& out, char decimalSeparator);
bool TryStrToFloat(std::string_view text, double& out);  // regional separator
// Throws EConvertError naming the text.
double StrToFloat(std::string_view text);

// Integer syntax (32-bit): optional leading spaces, optional sign, decimal
// digits or a hexadecimal number introduced by "$", "x", "X", "0x" or "0X" (at
// most eight digits, taken as the 32-bit pattern). Nothing may follow.
bool TryStrToInt(std::string_view text, int& out);

}  // namespace hox
