/*
 * Tests the regional number and date formats: floats printed in a 15-digit general form and a
 * two-decimal fixed form, strict float and integer parsing, separators and date order taken from
 * locale patterns, and date-time parsing under the current regional format. The fixture saves
 * Regional() before each test and restores it with SetRegionalFormat afterwards. Use and
 * InitRegionalFormat change process-wide state, and later tests would otherwise inherit it.
 * LocaleFromSystem compiles real locales with localedef into a temporary directory, and clears
 * LOCPATH, LC_ALL and the C library locale before the base teardown runs.
 */
#include "formats/regional.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include "formats/date_text.h"
#include "formats/datetime.h"
#include "os/errors.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// Both formatters must print NaN and the infinities as upper-case words, and TryStrToFloat refuses
// those words as input.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every test starts from and returns to the same regional format.
class RegionalTest : public ::testing::Test {
  protected:
    // The copy taken here lets TearDown restore the format even after Use or InitRegionalFormat
    // changed it, so the tests do not depend on their run order.
    void SetUp() override { FSaved = Regional(); }
    void TearDown() override { SetRegionalFormat(FSaved); }

    // Replaces the whole process-wide format. Fields not set here keep the values of a
    // default-constructed TRegionalFormat. DateOrder is a string of the letters d, m and y, and it
    // decides the field order TryStrToDateTime expects.
    static void Use(char decimal, const char* order, char dateSep, char timeSep) {
        TRegionalFormat f;
        f.DecimalSeparator = decimal;
        f.DateOrder = order;
        f.DateSeparator = dateSep;
        f.TimeSeparator = timeSep;
        SetRegionalFormat(f);
    }

  private:
    TRegionalFormat FSaved;
};

// The general form keeps 15 significant digits. It uses plain notation from 1E-5 up to below 1E15
// and E notation outside that range, with no plus sign or leading zeros in the exponent. For
// example, 1.0/3 becomes 0.333333333333333, while 9999999999999999 rounds to 15 digits and carries
// to 1E16. Negative zero prints as "0".
TEST_F(RegionalTest, FloatToStrGeneralForms) {
    struct TCase {
        double Value;
        const char* Text;
    };
    const TCase cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-1, "-1"},
        {21.5, "21.5"},
        {0.1, "0.1"},
        {655 * 0.1, "65.5"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {123.456, "123.456"},
        {100, "100"},
        {1e14, "100000000000000"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {123456789012345678.0, "1.23456789012346E17"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {0.000001, "1E-6"},
        {-2.5e-7, "-2.5E-7"},
        {0.0000099999999999999999, "0.00001"},  // rounds up into the fixed range
        {9999999999999999.0, "1E16"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {4.9406564584124654e-324, "4.94065645841247E-324"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FloatToStrGeneral(c.Value, '.'), c.Text) << c.Text;
    // The separator argument replaces only the decimal point; the exponent letter and its sign
    // stay as they are.
    EXPECT_EQ(FloatToStrGeneral(21.5, ','), "21,5");
    EXPECT_EQ(FloatToStrGeneral(1.5e20, ','), "1,5E20");
    // The one-argument FloatToStr takes its separator from the current regional format, here a
    // comma.
    Use(',', "dmy", '.', ':');
    EXPECT_EQ(FloatToStr(-0.25), "-0,25");
}

// Rounding works on decimal digits, half away from zero. So 2.675 gives 2.68, and 99.995 carries
// into a new integer digit, giving 100.00. A result that rounds to zero loses its minus sign.
// Large values print every integer digit: 1e20 gives 21 digits before the separator.
TEST_F(RegionalTest, FormatFixed2RoundsHalfAwayFromZero) {
    struct TCase {
        double Value;
        const char* Text;
    };
    const TCase cases[] = {
        {65.5, "65.50"},
        {655 * 0.1, "65.50"},
        {0, "0.00"},
        {-0.0, "0.00"},
        {-0.001, "0.00"},  // rounds to zero: no minus sign
        {-1.5, "-1.50"},
        {0.125, "0.13"},
        {1.005, "1.01"},  // the decimal text, not the binary value, is rounded
        {2.675, "2.68"},
        {0.005, "0.01"},
        {-0.005, "-0.01"},
        {0.004999, "0.00"},
        {0.0001, "0.00"},
        {9.999, "10.00"},
        {99.995, "100.00"},
        {123456.789, "123456.79"},
        {1e20, "100000000000000000000.00"},
        {kNaN, "NAN"},
        {-kInf, "-INF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FormatFixed2(c.Value, '.'), c.Text) << c.Text;
    EXPECT_EQ(FormatFixed2(65.5, ','), "65,50");
}

// Accepted syntax is an optional sign, at least one digit, then optionally the given separator
// with at least one digit after it, then an optional exponent with its own optional sign and at
// least one digit. Spaces, thousands separators, hex and words are refused. Underflow reads as
// zero, but overflow is refused.
TEST_F(RegionalTest, TryStrToFloatSyntax) {
    struct TCase {
        const char* Text;
        char Separator;
        bool Ok;
        double Value;
    };
    const TCase cases[] = {
        {"21.5", '.', true, 21.5},
        {"21,5", ',', true, 21.5},
        {"21,5", '.', false, 0},
        {"21.5", ',', false, 0},
        {"-21.5", '.', true, -21.5},
        {"+3", '.', true, 3},
        {"007", '.', true, 7},
        {"1e5", '.', true, 1e5},
        {"1E-3", '.', true, 1e-3},
        {"0,5e+2", ',', true, 50},
        {"1.7976931348623E308", '.', true, 1.7976931348623E308},
        {"1e-999", '.', true, 0},
        {"1e999", '.', false, 0},
        {"1e99999999999999999999", '.', false, 0},
        {"", '.', false, 0},
        {"-", '.', false, 0},
        {".5", '.', false, 0},
        {"5.", '.', false, 0},
        {"1e", '.', false, 0},
        {"1e+", '.', false, 0},
        {"e5", '.', false, 0},
        {" 1", '.', false, 0},
        {"1 ", '.', false, 0},
        {"1.2.3", '.', false, 0},
        {"1,000.5", '.', false, 0},
        {"--1", '.', false, 0},
        {"inf", '.', false, 0},
        {"nan", '.', false, 0},
        {"NAN", '.', false, 0},
        {"0x10", '.', false, 0},
    };
    // The output starts at -42, so the second check proves that a refused text leaves the output
    // untouched.
    for (const TCase& c : cases) {
        double value = -42;
        EXPECT_EQ(TryStrToFloat(c.Text, value, c.Separator), c.Ok) << c.Text;
        EXPECT_EQ(value, c.Ok ? c.Value : -42) << c.Text;
    }
    // A negative text below the smallest double reads as negative zero. Only signbit tells it
    // apart, because -0.0 == 0.
    double tiny = 1;
    ASSERT_TRUE(TryStrToFloat("-0.0000000000000001e-400", tiny, '.'));
    EXPECT_TRUE(tiny == 0 && std::signbit(tiny));
}

// The forms without a separator argument use the regional one. After switching to a comma, a point
// is refused. StrToFloat throws EConvertError instead of returning false, and its message quotes
// the offending text in single quotes.
TEST_F(RegionalTest, RegionalSeparatorDecidesWhatParses) {
    Use(',', "dmy", '.', ':');
    double value = 0;
    EXPECT_TRUE(TryStrToFloat("21,5", value));
    EXPECT_EQ(value, 21.5);
    EXPECT_FALSE(TryStrToFloat("21.5", value));
    EXPECT_THROW(StrToFloat("21.5"), EConvertError);
    try {
        StrToFloat("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_NE(std::string(e.what()).find("'abc'"), std::string::npos);
    }
}

// Random 64-bit patterns cover every exponent and both signs; non-finite ones are skipped. Each
// printed text must parse, reprint identically, and stay within a relative 1e-14 of the original,
// which is what 15 significant digits allow. The fixed seed makes failures repeatable.
TEST_F(RegionalTest, GeneralFormSurvivesParsing) {
    std::mt19937_64 random(7);
    for (char separator : {'.', ','}) {
        for (int i = 0; i < 20000; ++i) {
            double v;
            const uint64_t bits = random();
            // memcpy gives a double with exactly the random bit pattern.
            std::memcpy(&v, &bits, sizeof v);
            if (!std::isfinite(v))
                continue;
            const std::string text = FloatToStrGeneral(v, separator);
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(text, back, separator)) << text;
            ASSERT_EQ(FloatToStrGeneral(back, separator), text);
            ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << text;
        }
    }
}

// Plain decimal texts, the form of nearly every value in a day file, are
// read by a shortcut of their own; it must give exactly the double that
// from_chars gives for the same number, and leave every other text alone.
TEST_F(RegionalTest, PlainDecimalsReadAsFromCharsReadsThem) {
    // The reference reader maps the separator back to a point, drops a leading plus, and lets
    // std::from_chars produce the correctly rounded double.
    auto fromChars = [](std::string text, char separator) {
        std::replace(text.begin(), text.end(), separator, '.');
        if (text.starts_with('+'))
            text.erase(0, 1);  // from_chars takes no plus sign
        double value = -42;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    // Comparing bytes rather than values tells 0 from -0, so "-0" must give negative zero.
    auto expectSame = [&](const std::string& text, char separator) {
        double value = -42;
        ASSERT_TRUE(TryStrToFloat(text, value, separator)) << text;
        const double expected = fromChars(text, separator);
        ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0)
            << text << ": " << value << " instead of " << expected;
    };
    for (char separator : {'.', ','}) {
        // The list covers the 2^53 limit (9007199254740993 must round to an even neighbour), more
        // than 19 digits, leading zeros and long fractions. It also has plus-signed and exponent
        // texts outside the plain form.
        for (std::string text : {"0",
                                 "-0",
                                 "0.1",
                                 "0.3",
                                 "21.5",
                                 "-3.25",
                                 "000123.4500",
                                 "9007199254740992",
                                 "9007199254740993",
                                 "900719925474099.3",
                                 "1234567890123456789",
                                 "12345678901234567890",
                                 "0.000000000000000001",
                                 "0.0000000000000000001",
                                 "99999999999999999.99",
                                 "1.7976931348623157",
                                 "4.9406564584124654",
                                 "0.1000000000000000055511151231257827",
                                 "+21.5",
                                 "1E3",
                                 "-2.5e-7"}) {
            // The list is written with points and rewritten with the separator under test, so one
            // list serves both separators.
            std::replace(text.begin(), text.end(), '.', separator);
            SCOPED_TRACE(text);
            expectSame(text, separator);
        }
        // Values as the day files hold them: 15 significant digits and fewer,
        // in the ranges of temperatures, percentages and counters.
        std::mt19937_64 random(11);
        for (int i = 0; i < 200000; ++i) {
            // random() % 12 - 4 spans the exponents -4 to 7, so the values lie within ±1E-4 up to
            // ±1E7.
            const double scale = std::pow(10.0, static_cast<int>(random() % 12) - 4);
            std::uniform_real_distribution<double> value(-scale, scale);
            const std::string text = FloatToStrGeneral(value(random), separator);
            expectSame(text, separator);
            // An ASSERT inside the lambda returns only from the lambda. HasFatalFailure stops the
            // loop at the first mismatch instead of reporting up to 200000 of them.
            if (HasFatalFailure())
                return;
        }
    }
}

// Runs of digits are read eight bytes at a time: any other byte anywhere in
// such a run, also one that differs from a digit in a single bit, ends the
// number there, and the text is refused.
TEST_F(RegionalTest, EveryOtherByteAmongManyDigitsIsRefused) {
    // Sixteen digits fill two eight-byte groups. In turn, each position takes every byte value
    // that is neither a digit nor, at the front, a sign, and every such text must be refused.
    const std::string digits = "1234567890123456";
    for (size_t at = 0; at < digits.size(); ++at) {
        for (int byte = 0; byte < 256; ++byte) {
            const bool sign = at == 0 && (byte == '-' || byte == '+');
            if ((byte >= '0' && byte <= '9') || sign)
                continue;
            std::string text = digits + ".5";
            text[at] = static_cast<char>(byte);
            double value = -42;
            EXPECT_FALSE(TryStrToFloat(text, value, '.')) << at << ": " << byte;
        }
    }
}

// Found by fuzzing: the general form of the largest doubles, rounded to 15
// digits, lies beyond the largest double, so the text a day file holds for
// such a value did not read back.
TEST_F(RegionalTest, TextOfTheLargestDoubleReadsBack) {
    // Besides the 15-digit general form, FormatFixed2 prints all integer digits of these values,
    // and that text must parse too.
    constexpr double kMax = std::numeric_limits<double>::max();
    for (char separator : {'.', ','}) {
        for (double v : {kMax, -kMax, std::nextafter(kMax, 0.0)}) {
            const std::string text = FloatToStrGeneral(v, separator);
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(text, back, separator)) << text;
            // nextafter(kMax, 0) prints the same 15-digit text as kMax, so it reads back as kMax,
            // not as itself.
            EXPECT_EQ(back, v < 0 ? -kMax : kMax) << text;
            const std::string fixed = FormatFixed2(v, separator);
            ASSERT_TRUE(TryStrToFloat(fixed, back, separator)) << fixed;
            EXPECT_EQ(back, v < 0 ? -kMax : kMax) << fixed;
        }
    }
    double value = -42;
    // The limit does not depend on how digits and exponent are split: this text equals
    // 1.797693134862324999E308, below the cut-off, so it gives kMax.
    EXPECT_TRUE(TryStrToFloat("179769313486232.4999E294", value, '.'));
    EXPECT_EQ(value, kMax);
    // Half a unit of the 15th digit above it and more is no number.
    for (const char* text : {"1.797693134862325E308", "1.8E308", "17976931348623250000E289"}) {
        value = -42;
        EXPECT_FALSE(TryStrToFloat(text, value, '.')) << text;
        EXPECT_EQ(value, -42) << text;
    }
}

// Leading spaces are allowed, but trailing spaces and tabs are not. Decimal text must fit int32.
// Hex follows $, x, X, 0x or 0X with one to eight digits and is read as a 32-bit pattern, so
// $FFFFFFFF is -1 and $80000000 is INT_MIN. A minus before the prefix negates the value. A sign
// after the prefix is refused, and so are nine digits, even when leading zeros keep the value
// small.
TEST_F(RegionalTest, TryStrToIntSyntax) {
    struct TCase {
        const char* Text;
        bool Ok;
        int Value;
    };
    const TCase cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"  42", true, 42},
        {"+7", true, 7},
        {"-7", true, -7},
        {"00012", true, 12},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {" -$10", true, -16},
        {"$0000FF", true, 255},
        {"$ff", true, 255},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x7fffffff", true, 2147483647},
        {"0X10", true, 16},
        {"$80000000", true, -2147483647 - 1},
        {"$FF000005", true, -16777211},
        {"-16777211", true, -16777211},
        {"$100000000", false, 0},  // nine digits
        {"$000000001", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"x", false, 0},
        {"$-1", false, 0},
        {"0x+1", false, 0},
        {"$G", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"+", false, 0},
        {"12 ", false, 0},
        {"1a", false, 0},
        {"- 5", false, 0},
        {"\t5", false, 0},
        {"1.0", false, 0},
    };
    for (const TCase& c : cases) {
        int value = -42;
        EXPECT_EQ(TryStrToInt(c.Text, value), c.Ok) << c.Text;
        EXPECT_EQ(value, c.Ok ? c.Value : -42) << c.Text;
    }
}

// The date order comes from the order of the day, month and year directives; %D and %F count as
// whole dates, and flags such as %-d or E and O modifiers are skipped. The character between date
// fields gives the separator, and %r, %T and %R count as colon times. A decimal point or separator
// longer than one byte falls back to the default. Empty or incomplete patterns give '.', dmy, '.'
// and ':'.
TEST_F(RegionalTest, FormatFromLocalePatterns) {
    struct TCase {
        const char* Decimal;
        const char* Date;
        const char* Time;
        char DecimalSep;
        const char* Order;
        char DateSep;
        char TimeSep;
    };
    const TCase cases[] = {
        {",", "%d.%m.%Y", "%H:%M:%S", ',', "dmy", '.', ':'},    // de_DE
        {".", "%m/%d/%Y", "%r", '.', "mdy", '/', ':'},          // en_US
        {".", "%d/%m/%y", "%T", '.', "dmy", '/', ':'},          // en_GB
        {".", "%m/%d/%y", "%H:%M:%S", '.', "mdy", '/', ':'},    // C
        {".", "%Y-%m-%d", "%H:%M:%S", '.', "ymd", '-', ':'},    // sv_SE
        {",", "%-d.%-m.%Y", "%H.%M.%S", ',', "dmy", '.', '.'},  // fi_FI
        {".", "%D", "%R", '.', "mdy", '/', ':'},
        {".", "%F", "%T", '.', "ymd", '-', ':'},
        {".", "%e/%m/%Ey", "%OH:%M", '.', "dmy", '/', ':'},
        {"\xD9\xAB", "%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H\xE6\x99\x82", '.', "ymd",
         '.', ':'},  // multibyte parts
        {"", "", "", '.', "dmy", '.', ':'},
        {"a", "%d.%m", "%H", '.', "dmy", '.', ':'},  // incomplete patterns
    };
    for (const TCase& c : cases) {
        const TRegionalFormat f = RegionalFormatFromLocale(c.Decimal, c.Date, c.Time);
        EXPECT_EQ(f.DecimalSeparator, c.DecimalSep) << c.Date;
        EXPECT_EQ(f.DateOrder, c.Order) << c.Date;
        EXPECT_EQ(f.DateSeparator, c.DateSep) << c.Date;
        EXPECT_EQ(f.TimeSeparator, c.TimeSep) << c.Time;
    }
}

// Builds a real locale with localedef into a temporary LOCPATH, so the test
// does not depend on the locales installed on the machine.
class LocaleFromSystem : public RegionalTest {
  protected:
    // The temporary directory already exists here, because the member initialisers run before
    // SetUp.
    void SetUp() override { RegionalTest::SetUp(); }
    // Clears what Select set and returns the C library to the C locale before the base class
    // restores the regional format.
    void TearDown() override {
        unsetenv("LOCPATH");
        unsetenv("LC_ALL");
        std::setlocale(LC_ALL, "C");
        RegionalTest::TearDown();
    }

    // Compiles the locale source from the system i18n directory into FDir. It returns false when
    // the source is missing or localedef fails, so the test skips instead of failing.
    bool Build(const std::string& name) {
        if (!std::filesystem::exists("/usr/share/i18n/locales/" + name))
            return false;
        const std::string cmd =
            "localedef -i " + name + " -f UTF-8 " + FDir + "/" + name + ".UTF-8 >/dev/null 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

    // Only sets the environment. It takes effect when InitRegionalFormat loads the locale named by
    // LC_ALL from LOCPATH.
    void Select(const std::string& name) {
        setenv("LOCPATH", FDir.c_str(), 1);
        setenv("LC_ALL", (name + ".UTF-8").c_str(), 1);
    }

    test::TempDir FTemp;
    // FTemp is declared first, and members are initialised in declaration order, so its path is
    // ready here.
    std::string FDir = FTemp.Path();
};

TEST_F(LocaleFromSystem, GermanLocaleGivesCommaAndDayMonthYear) {
    if (!Build("de_DE"))
        GTEST_SKIP() << "localedef or de_DE sources not available";
    Select("de_DE");
    InitRegionalFormat();
    EXPECT_EQ(Regional().DecimalSeparator, ',');
    EXPECT_EQ(Regional().DateOrder, "dmy");
    EXPECT_EQ(Regional().DateSeparator, '.');
    EXPECT_EQ(Regional().TimeSeparator, ':');
    // The process itself is back in the C locale.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_EQ(FloatToStr(21.5), "21,5");
}

TEST_F(LocaleFromSystem, AmericanLocaleGivesPointAndMonthDayYear) {
    if (!Build("en_US"))
        GTEST_SKIP() << "localedef or en_US sources not available";
    Select("en_US");
    InitRegionalFormat();
    EXPECT_EQ(Regional().DecimalSeparator, '.');
    EXPECT_EQ(Regional().DateOrder, "mdy");
    EXPECT_EQ(Regional().DateSeparator, '/');
    EXPECT_EQ(Regional().TimeSeparator, ':');
}

TEST_F(LocaleFromSystem, UnknownLocaleKeepsTheDefaults) {
    // No Build here: the name cannot be loaded from LOCPATH, so the format keeps the point and dmy
    // defaults.
    Select("xx_NOWHERE");
    InitRegionalFormat();
    EXPECT_EQ(Regional().DecimalSeparator, '.');
    EXPECT_EQ(Regional().DateOrder, "dmy");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

// Input is a date, a time, or a date followed by a time, separated by spaces, with surrounding
// spaces allowed. Fields follow the regional order and separators. Day and month may have one
// digit, and the year must have two or four. The time needs hours and minutes, with optional
// seconds and up to three fraction digits after '.' or ','. Impossible calendar dates, 24:00 and
// trailing text are refused.
TEST_F(RegionalTest, DateTimeTextInTheRegionalFormat) {
    Use(',', "dmy", '.', ':');
    const TDateTime day = EncodeDate(2023, 3, 15);
    struct TCase {
        const char* Text;
        bool Ok;
        TDateTime Value;
    };
    const TCase cases[] = {
        {"15.03.2023", true, day},
        {"15.3.2023", true, day},
        {" 15.03.2023 ", true, day},
        {"15.03.2023 12:30", true, day + EncodeTime(12, 30, 0, 0)},
        {"15.03.2023 12:30:15", true, day + EncodeTime(12, 30, 15, 0)},
        {"15.03.2023  7:05:09.25", true, day + EncodeTime(7, 5, 9, 250)},
        {"15.03.2023 7:05:09,125", true, day + EncodeTime(7, 5, 9, 125)},
        {"12:30", true, EncodeTime(12, 30, 0, 0)},
        {"23:59:59", true, EncodeTime(23, 59, 59, 0)},
        {"29.02.2024", true, EncodeDate(2024, 2, 29)},
        {"01.01.0001", true, EncodeDate(1, 1, 1)},
        {"29.02.2023", false, 0},
        {"31.04.2023", false, 0},
        {"00.01.2023", false, 0},
        {"15.03", false, 0},
        {"15/03/2023", false, 0},
        {"2023.03.15", false, 0},
        {"15.03.02023", false, 0},
        {"15.03.123", false, 0},
        {"15.03.2023x", false, 0},
        {"15.03.2023 25:00", false, 0},
        {"15.03.2023 12:60", false, 0},
        {"15.03.2023 12", false, 0},
        {"24:00", false, 0},
        {"12:30:15.1234", false, 0},
        {"12:30 15.03.2023", false, 0},
        {"", false, 0},
        {"now", false, 0},
    };
    for (const TCase& c : cases) {
        double value = -42;
        EXPECT_EQ(TryStrToDateTime(c.Text, value), c.Ok) << c.Text;
        if (c.Ok) {
            // A TDateTime counts days in a double, so half a millisecond is the tolerance.
            EXPECT_NEAR(value, c.Value, 0.5 / kMSecsPerDay) << c.Text;
        } else {
            EXPECT_EQ(value, -42) << c.Text;
        }
    }

    // Under mdy the same slash text means month 15 and is refused. Under ymd with '.' as time
    // separator, "12.30" reads as a time.
    Use('.', "mdy", '/', ':');
    double value = 0;
    EXPECT_TRUE(TryStrToDateTime("03/15/2023 1:02", value));
    EXPECT_NEAR(value, day + EncodeTime(1, 2, 0, 0), 0.5 / kMSecsPerDay);
    EXPECT_FALSE(TryStrToDateTime("15/03/2023", value));
    Use('.', "ymd", '-', '.');
    EXPECT_TRUE(TryStrToDateTime("2023-03-15 12.30", value));
    EXPECT_NEAR(value, day + EncodeTime(12, 30, 0, 0), 0.5 / kMSecsPerDay);
}

// A two-digit year is placed in the century that puts it within [now-50, now+50) years of the
// current year from Now(). The texts look like 01.06.49.
TEST_F(RegionalTest, TwoDigitYearsLieWithinFiftyYearsOfNow) {
    Use('.', "dmy", '.', ':');
    const int thisYear = DecodeDate(Now()).Year;
    for (int yy : {0, 30, 49, 50, 51, 99}) {
        char text[16];
        std::snprintf(text, sizeof text, "01.06.%02d", yy);
        double value = 0;
        ASSERT_TRUE(TryStrToDateTime(text, value)) << text;
        const int year = DecodeDate(value).Year;
        EXPECT_EQ(year % 100, yy);
        EXPECT_GE(year, thisYear - 50);
        EXPECT_LT(year, thisYear + 50);
    }
}

}  // namespace
}  // namespace hox
