/*
 * Tests conversion between Windows-1252 and UTF-8, ASCII-only case folding, decoding of text files
 * by byte order mark, and line-break normalisation to CRLF. AnsiToUtf8 maps each byte to one code
 * point; the five bytes the code page leaves undefined map to the C1 control of the same number,
 * so every byte survives a round trip. Utf8ToAnsi turns each code point the code page lacks, and
 * each malformed byte, into '?'. DecodeTextFile picks UTF-8 or UTF-16 from a mark and otherwise
 * reads Windows-1252.
 */
#include "formats/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace hox {
namespace {

// Bytes 0x80 and 0x9F show that this range follows the code page rather than Latin-1. Zero bytes
// pass through because string_view carries the length.
TEST(Text, AnsiToUtf8MapsTheCodePage) {
    EXPECT_EQ(AnsiToUtf8("Kessel 21"), "Kessel 21");
    EXPECT_EQ(AnsiToUtf8("\xB0"), "\u00B0");
    EXPECT_EQ(AnsiToUtf8("\xDC"
                         "ber"),
              "\u00DC"
              "ber");
    EXPECT_EQ(AnsiToUtf8("\x80"), "\u20AC");
    EXPECT_EQ(AnsiToUtf8("\x9F"), "\u0178");
    EXPECT_EQ(AnsiToUtf8("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(AnsiToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Text, EveryAnsiByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const std::string utf8 = AnsiToUtf8(all);
    EXPECT_EQ(Utf8ToAnsi(utf8), all);
}

// One '?' stands for a whole code point, not for each of its bytes. U+0080 has no place in the
// code page, even though U+0081 does.
TEST(Text, Utf8ToAnsiReplacesWhatTheCodePageLacks) {
    struct TCase {
        const char* utf8;
        const char* ansi;
    };
    const TCase cases[] = {
        {"RLM \u00F6ffnet",
         "RLM \xF6"
         "ffnet"},
        {"\u20AC 5", "\x80 5"},
        {"\u2013", "\x96"},
        {"\u65E5\u672C", "??"},
        {"\U0001F600!", "?!"},
        {"\u0080", "?"},  // C1 control without a place in the code page
        {"\u0100", "?"},
        {"\u00FF", "\xFF"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi) << c.utf8;
}

// A sequence cut short yields one '?', and the next byte is read afresh. Overlong forms,
// surrogates, code points above U+10FFFF and stray bytes yield one '?' per byte.
TEST(Text, MalformedUtf8BecomesQuestionMarks) {
    struct TCase {
        std::string utf8;
        std::string ansi;
    };
    const TCase cases[] = {
        {"\xC3", "?"},      // cut off at the end
        {"\xC3(", "?("},    // continuation missing
        {"\xE2\x82", "?"},  // cut off after two of three bytes
        {"\xE2\x82x", "?x"},
        {"\xC0\xAF", "??"},            // overlong slash
        {"\xE0\x80\xAF", "???"},       // overlong three-byte form
        {"\xED\xA0\x80", "???"},       // surrogate
        {"\xF4\x90\x80\x80", "????"},  // above U+10FFFF
        {"\xF5", "?"},
        {"\x80\xBF", "??"},  // lone continuations
        {"\xFF\xFE", "??"},
        {"a\xF0\x9F\x98", "a?"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
}

// Utf8ToAnsi never lengthens its input, and its result passes unchanged through AnsiToUtf8 and
// back.
TEST(Text, RandomBytesNeverBreakTheConversion) {
    std::mt19937 random(42);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const std::string ansi = Utf8ToAnsi(bytes);
        ASSERT_LE(ansi.size(), bytes.size());
        ASSERT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi);
    }
}

// Only ASCII letters fold. The UTF-8 bytes of non-ASCII letters stay as they are, and punctuation
// that differs in bit 0x20 must not match.
TEST(Text, CaseFoldingTouchesOnlyAscii) {
    EXPECT_EQ(LowerCase("WERT Einheit \xC3\x9C"), "wert einheit \xC3\x9C");
    EXPECT_TRUE(SameText("clRed", "CLRED"));
    EXPECT_TRUE(SameText("", ""));
    EXPECT_FALSE(SameText("clRed", "clRe"));
    EXPECT_FALSE(SameText("\xC3\x9C", "\xC3\xBC"));
    EXPECT_FALSE(SameText("[", "{"));  // 0x5B and 0x7B differ only in the case bit
}

// UTF-16 units are read in the byte order the mark gives, surrogate pairs combine, and a lone
// surrogate or a dangling last byte becomes U+FFFD.
TEST(DecodeTextFile, ByteOrderMarkSelectsTheEncoding) {
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"
                             "A\xC3\xA4"),
              "A\xC3\xA4");
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE"
                                         "A\0\xE4\0",
                                         6)),
              "A\xC3\xA4");
    EXPECT_EQ(DecodeTextFile(std::string("\xFE\xFF\0A\0\xE4", 6)), "A\xC3\xA4");
    // U+1F600 as a surrogate pair, little-endian.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
    // A lone surrogate and an odd last byte become U+FFFD.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x3D\xD8"
                                         "A\0B",
                                         7)),
              "\xEF\xBF\xBD"
              "A\xEF\xBF\xBD");
}

// Without a mark, even valid UTF-8 is read as Windows-1252, so one UTF-8 letter becomes two
// characters.
TEST(DecodeTextFile, WithoutMarkTheBytesAreWindows1252) {
    EXPECT_EQ(DecodeTextFile("21\xB0 \x80"), "21\xC2\xB0 \xE2\x82\xAC");
    EXPECT_EQ(DecodeTextFile("\xC3\xA4"), "\xC3\x83\xC2\xA4") << "UTF-8 without a mark";
    EXPECT_EQ(DecodeTextFile(""), "");
}

// CR, LF and CRLF each end one line, so "\n\r" is two line ends. A last line without an end gets
// CRLF, and empty input stays empty.
TEST(NormalizeLineBreaks, EveryLineEndsInCrLf) {
    struct TCase {
        const char* in;
        const char* out;
    };
    const TCase cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\n\r", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"\r", "\r\n"},
        {"\r\n", "\r\n"},
        {"\n\n\r\r", "\r\n\r\n\r\n\r\n"},
        {"a\nb\rc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(NormalizeLineBreaks(c.in), c.out) << c.in;
        // Both the inputs and the outputs: the look agrees with a normalization.
        for (std::string_view text : {std::string_view(c.in), std::string_view(c.out)}) {
            // HasNormalLineBreaks must be true exactly when normalising would change nothing.
            EXPECT_EQ(HasNormalLineBreaks(text), NormalizeLineBreaks(text) == text) << text;
        }
    }
    EXPECT_FALSE(HasNormalLineBreaks("a\r\nb\rc\r\n"));
    EXPECT_FALSE(HasNormalLineBreaks("a\r\nb\nc\r\n"));
    EXPECT_TRUE(HasNormalLineBreaks("a\r\nb\r\n"));
}

}  // namespace
}  // namespace hox
