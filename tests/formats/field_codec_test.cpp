// The binary field encoding: exact bytes, the reader's checks, and that a bad
// length in the data is refused before anything is allocated.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "formats/datetime.h"
#include "formats/field_codec.h"
#include "formats/regional.h"
#include "os/errors.h"
#include "support/le32.h"

namespace hox {
namespace {

using test::Le32;

// Regional format for one test; restores the point afterwards.
class TRegionalGuard {
  public:
    // Installs a default regional format with only the decimal separator changed; float fields are
    // written and read through it.
    explicit TRegionalGuard(char separator) {
        TRegionalFormat f;
        f.DecimalSeparator = separator;
        SetRegionalFormat(f);
    }
    // Restores a default-constructed format, not the one that was in force before the guard was
    // built.
    ~TRegionalGuard() { SetRegionalFormat(TRegionalFormat{}); }
};

TEST(RWStreamInteger, LittleEndianTwosComplementRoundTrip) {
    // Each 32-bit value is paired with its four little-endian bytes. Rows whose bytes contain a
    // zero are built with an explicit length of 4, since a plain literal would stop at the first
    // zero byte.
    const struct {
        int32_t value;
        std::string bytes;
    } cases[] = {
        {0, std::string("\x00\x00\x00\x00", 4)},
        {1, std::string("\x01\x00\x00\x00", 4)},
        {-1, "\xFF\xFF\xFF\xFF"},
        {0x12345678, "\x78\x56\x34\x12"},
        {INT32_MIN, std::string("\x00\x00\x00\x80", 4)},
        {INT32_MAX, "\xFF\xFF\xFF\x7F"},
    };
    for (const auto& c : cases) {
        TMemoryStream out;
        StreamWriteInteger(out, c.value);
        EXPECT_EQ(out.Bytes(), c.bytes) << c.value;
        TMemoryStream in(c.bytes);
        EXPECT_EQ(StreamReadInteger(in), c.value);
        // Reading consumes exactly the four bytes of the field and no more.
        EXPECT_EQ(in.Position(), 4);
    }
}

TEST(RWStreamInteger, ShortStreamIsReadError) {
    // Three bytes, one short of a whole integer.
    TMemoryStream in(std::string("\x01\x02\x03", 3));
    EXPECT_THROW(StreamReadInteger(in), EReadError);
}

TEST(RWStreamBoolean, TrueIsMinusOneAndAnyNonZeroReadsTrue) {
    TMemoryStream out;
    // true is written as -1, all four bytes 0xFF. Reading treats any non-zero integer as true,
    // including INT32_MIN and 0x100, whose low byte is zero.
    StreamWriteBoolean(out, true);
    StreamWriteBoolean(out, false);
    EXPECT_EQ(out.Bytes(), Le32({-1, 0}));

    TMemoryStream in(Le32({1, 0, 2, INT32_MIN, 0x100}));
    EXPECT_TRUE(StreamReadBoolean(in));
    EXPECT_FALSE(StreamReadBoolean(in));
    EXPECT_TRUE(StreamReadBoolean(in));
    EXPECT_TRUE(StreamReadBoolean(in));
    EXPECT_TRUE(StreamReadBoolean(in));
}

TEST(RWStreamString, CountThenBytesWithoutTerminator) {
    TMemoryStream out;
    StreamWriteString(out, "COM3");
    StreamWriteString(out, "");
    StreamWriteString(out, "\xB0\x80");  // Windows-1252 bytes pass unchanged
    // A string field is its byte count as a 32-bit integer followed by the bytes, with no
    // terminator. The empty string is the count 0 on its own.
    EXPECT_EQ(out.Bytes(), Le32({4}) + "COM3" + Le32({0}) + Le32({2}) + "\xB0\x80");

    TMemoryStream in(out.Bytes());
    EXPECT_EQ(StreamReadString(in), "COM3");
    EXPECT_EQ(StreamReadString(in), "");
    EXPECT_EQ(StreamReadString(in), "\xB0\x80");
    // All three fields were consumed with nothing left over.
    EXPECT_EQ(in.Remaining(), 0);
}

// Each count here is negative, larger than the bytes that follow, or itself cut to two bytes;
// every case must raise EReadError.
TEST(RWStreamString, ImpossibleCountsAreReadErrors) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative", Le32({-1}) + "abc"},
        {"most negative", Le32({INT32_MIN})},
        {"one past the end", Le32({4}) + "abc"},
        {"2 GiB", Le32({INT32_MAX}) + "abcd"},
        {"count cut short", std::string("\x04\x00", 2)},
    };
    for (const auto& c : cases) {
        TMemoryStream in(c.bytes);
        EXPECT_THROW(StreamReadString(in), EReadError) << c.what;
    }
}

TEST(RWStreamFloat, RegionalTextBothWays) {
    const struct {
        char separator;
        double value;
        std::string text;
    } cases[] = {
        {',', 21.5, "21,5"},   {'.', 21.5, "21.5"},     {',', 100, "100"},
        {'.', -0.25, "-0.25"}, {'.', 1e20, "1E20"},     {',', 1.0 / 3, "0,333333333333333"},
        {'.', 0, "0"},         {',', 1.5e-7, "1,5E-7"},
    };
    for (const auto& c : cases) {
        TRegionalGuard guard(c.separator);
        TMemoryStream out;
        StreamWriteFloat(out, c.value);
        EXPECT_EQ(out.Bytes(), Le32({static_cast<int32_t>(c.text.size())}) + c.text);
        TMemoryStream in(out.Bytes());
        // The text carries 15 significant digits.
        EXPECT_NEAR(StreamReadFloat(in), c.value, 1e-14 * std::abs(c.value)) << c.text;
    }
}

TEST(RWStreamFloat, OtherNotationIsConvertErrorAfterTheField) {
    const struct {
        char separator;
        std::string text;
    } cases[] = {{'.', "21,5"}, {',', "21.5"}, {'.', ""}, {'.', "abc"}, {'.', "1.5x"}};
    for (const auto& c : cases) {
        TRegionalGuard guard(c.separator);
        TMemoryStream in(Le32({static_cast<int32_t>(c.text.size())}) + c.text + "tail");
        EXPECT_THROW(StreamReadFloat(in), EConvertError) << c.text;
        // The whole field is consumed before the error is raised, so the stream stands at the
        // start of "tail" and a caller can continue past it.
        EXPECT_EQ(in.Position(), 4 + static_cast<int64_t>(c.text.size())) << c.text;
    }
}

TEST(RWStreamDateTime, WritesCalendarFieldsOfTheValue) {
    const TDateTime value = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250);
    TMemoryStream out;
    // The date writes year, month and day; the time writes hour, minute, second and millisecond,
    // each as a 32-bit integer. The date-time field is both of these in a row, so the output holds
    // the same seven integers twice.
    StreamWriteDate(out, value);
    StreamWriteTime(out, value);
    StreamWriteDateTime(out, value);
    const std::string fields = Le32({2024, 2, 29, 13, 45, 30, 250});
    EXPECT_EQ(out.Bytes(), fields + fields);

    TMemoryStream in(out.Bytes());
    EXPECT_EQ(StreamReadDate(in), EncodeDate(2024, 2, 29));
    EXPECT_NEAR(StreamReadTime(in), EncodeTime(13, 45, 30, 250), 1e-12);
    // The looser tolerance of 1e-9 days, about 0.09 ms, allows for the date-time being rebuilt as
    // a date plus a time fraction.
    EXPECT_NEAR(StreamReadDateTime(in), value, 1e-9);
}

TEST(RWStreamDateTime, RoundsToTheMillisecondInBothParts) {
    // 23:59:59.9996 on New Year's Eve is midnight of the next year.
    const TDateTime value = EncodeDate(2023, 12, 31) + (86399999.6 / kMSecsPerDay);
    TMemoryStream out;
    StreamWriteDateTime(out, value);
    // The fields are taken from the rounded value, so a 1000th millisecond or the old date is
    // never written.
    EXPECT_EQ(out.Bytes(), Le32({2024, 1, 1, 0, 0, 0, 0}));
}

TEST(RWStreamDateTime, RoundTripsToTheMillisecond) {
    // Includes day 0 and a date before it, where the value is negative.
    const TDateTime values[] = {
        EncodeDate(2019, 7, 1) + EncodeTime(0, 0, 0, 1),
        EncodeDate(2031, 12, 31) + EncodeTime(23, 59, 59, 999),
        EncodeDate(1899, 12, 30) + EncodeTime(12, 0, 0, 0),
        EncodeDate(1850, 6, 15) + EncodeTime(6, 30, 0, 0),
    };
    for (TDateTime v : values) {
        TMemoryStream out;
        StreamWriteDateTime(out, v);
        TMemoryStream in(out.Bytes());
        // Half a millisecond as a day fraction, since the writer keeps only whole milliseconds.
        EXPECT_NEAR(StreamReadDateTime(in), v, 0.5 / kMSecsPerDay) << v;
    }
}

TEST(RWStreamDateTime, OnlyTheLow16BitsCount) {
    // Only the low 16 bits of each integer are used. So 0x10000 + 2024 reads as 2024, 0x7FFF0000 +
    // 3 as 3, and -65536 + 5 (0xFFFF0005) as 5.
    TMemoryStream in(Le32({0x10000 + 2024, 0x7FFF0000 + 3, -65536 + 5, 0x10000 + 7, 8, 9, 10}));
    EXPECT_EQ(StreamReadDateTime(in), EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 10));
}

TEST(RWStreamDateTime, InvalidDatesAreConvertErrorsAfterTheField) {
    const struct {
        int32_t y, m, d;
    } cases[] = {
        {2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1},  {2024, 4, 31},
        {0, 1, 1},     {10000, 1, 1}, {2024, 1, 0},  {2024, 1, 32}, {-1, 1, 1},
    };
    for (const auto& c : cases) {
        // The trailing 99 lies beyond the three date integers; position 12 shows that just the
        // date field was read before the error.
        TMemoryStream in(Le32({c.y, c.m, c.d, 99}));
        EXPECT_THROW(StreamReadDate(in), EConvertError) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(in.Position(), 12);
    }
    TMemoryStream leap(Le32({2000, 2, 29}));
    EXPECT_EQ(StreamReadDate(leap), EncodeDate(2000, 2, 29));
}

TEST(RWStreamDateTime, InvalidTimesAreConvertErrorsAfterTheField) {
    const struct {
        int32_t h, n, s, z;
    } cases[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        // Position 16 shows that exactly the four time integers were consumed and the trailing 99
        // was left.
        TMemoryStream in(Le32({c.h, c.n, c.s, c.z, 99}));
        EXPECT_THROW(StreamReadTime(in), EConvertError) << c.h << ":" << c.n << ":" << c.s;
        EXPECT_EQ(in.Position(), 16);
    }
}

TEST(RWStreamDateTime, FieldCutShortIsReadError) {
    // The first stream has two of the three date integers; the second is a date-time missing its
    // millisecond.
    TMemoryStream date(Le32({2024, 1}));
    EXPECT_THROW(StreamReadDate(date), EReadError);
    TMemoryStream time(Le32({2024, 1, 1, 12, 0, 0}));
    EXPECT_THROW(StreamReadDateTime(time), EReadError);
}

}  // namespace
}  // namespace hox
