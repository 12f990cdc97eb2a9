/*
 * Tests the JSON layer built on TJsonValue. JsonIndented writes four-space indents with CRLF line
 * ends, and JsonCompact writes no spaces at all. The tests also cover number and string forms and
 * ParseJson, which returns an empty optional for any text it refuses. The typed accessors raise
 * EJsonTypeError with a message naming the member. The last test writes parsed values in both
 * layouts and parses them again, so it ties the writer and the parser together.
 */
#include "formats/json.h"

#include <gtest/gtest.h>

#include <limits>

#include "os/errors.h"

namespace hox {
namespace {

// Records a failure but still returns a default-constructed value, so the calling test can go on.
TJsonValue Parse(std::string_view text) {
    std::optional<TJsonValue> v = ParseJson(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(TJsonValue());
}

// Members are written in insertion order, as the expected text shows.
TJsonValue Monitor(int index, const char* name, double factor, int unit) {
    TJsonValue m = TJsonValue::object();
    m["Index"] = index;
    m["Name"] = name;
    m["Faktor"] = factor;
    m["Einheit"] = unit;
    return m;
}

TEST(JsonWriter, MonitorListFileLayout) {
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = TJsonValue::array();
    doc["SH"].push_back(Monitor(12, "Kessel", 0.1, 1));
    // Indented layout: four spaces per level, CRLF between lines and none after the final brace,
    // with one space after each colon.
    EXPECT_EQ(JsonIndented(doc),
              "{\r\n"
              "    \"SH\": [\r\n"
              "        {\r\n"
              "            \"Index\": 12,\r\n"
              "            \"Name\": \"Kessel\",\r\n"
              "            \"Faktor\": 0.1,\r\n"
              "            \"Einheit\": 1\r\n"
              "        }\r\n"
              "    ]\r\n"
              "}");
    // A second element adds a comma after the first element's closing brace, and 1.0 is written as
    // 1 with no fraction.
    doc["SH"].push_back(Monitor(3, "Puffer", 1.0, 2));
    EXPECT_EQ(JsonIndented(doc),
              "{\r\n    \"SH\": [\r\n        {\r\n            \"Index\": 12,\r\n"
              "            \"Name\": \"Kessel\",\r\n            \"Faktor\": 0.1,\r\n"
              "            \"Einheit\": 1\r\n        },\r\n        {\r\n"
              "            \"Index\": 3,\r\n            \"Name\": \"Puffer\",\r\n"
              "            \"Faktor\": 1,\r\n            \"Einheit\": 2\r\n        }\r\n"
              "    ]\r\n}");
}

TEST(JsonWriter, EmptyContainers) {
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = TJsonValue::array();
    // In the indented layout an empty container still puts its closing bracket on its own line, at
    // the indent of the member that holds it.
    EXPECT_EQ(JsonIndented(doc), "{\r\n    \"SH\": [\r\n    ]\r\n}");
    EXPECT_EQ(JsonCompact(doc), "{\"SH\":[]}");
    EXPECT_EQ(JsonCompact(TJsonValue::object()), "{}");
    EXPECT_EQ(JsonIndented(TJsonValue::object()), "{\r\n}");
    EXPECT_EQ(JsonIndented(TJsonValue::array()), "[\r\n]");
}

TEST(JsonWriter, CompactDataServiceDocument) {
    TJsonValue doc = TJsonValue::object();
    doc["Data"] = TJsonValue::array();
    EXPECT_EQ(JsonCompact(doc), "{\"Data\":[]}");
    TJsonValue pair = TJsonValue::object();
    pair["Index"] = 3;
    pair["Wert"] = 655.0;
    doc["Data"].push_back(pair);
    // push_back stored a copy, so changing pair afterwards leaves the first element with Index 3,
    // as the expected text confirms.
    pair["Index"] = 7;
    pair["Wert"] = 21.5;
    doc["Data"].push_back(pair);
    EXPECT_EQ(JsonCompact(doc),
              "{\"Data\":[{\"Index\":3,\"Wert\":655},{\"Index\":7,\"Wert\":21.5}]}");
}

TEST(JsonWriter, ValueArrayDocument) {
    TJsonValue data = TJsonValue::object();
    data["Index"] = 12;
    data["Name"] = "Kessel";
    data["Einheit"] = "\u00B0";
    data["Faktor"] = 0.1;
    data["Wert"] = 655.0;
    // The product is written with at most 15 significant digits, which here gives 65.5.
    data["Realwert"] = 655.0 * 0.1;
    data["Aboniert"] = false;
    TJsonValue doc = TJsonValue::object();
    doc["Name"] = "ValueArray";
    doc["Count"] = 1;
    doc["Data"] = TJsonValue::array({data});
    EXPECT_EQ(JsonCompact(doc),
              "{\"Name\":\"ValueArray\",\"Count\":1,\"Data\":[{\"Index\":12,\"Name\":\"Kessel\","
              "\"Einheit\":\"\u00B0\",\"Faktor\":0.1,\"Wert\":655,\"Realwert\":65.5,"
              "\"Aboniert\":false}]}");
}

TEST(JsonWriter, ScalarForms) {
    EXPECT_EQ(JsonCompact(TJsonValue(nullptr)), "null");
    EXPECT_EQ(JsonCompact(TJsonValue(true)), "true");
    // -2147483647 - 1 forms INT32_MIN without the literal 2147483648, which does not fit in an
    // int.
    EXPECT_EQ(JsonCompact(TJsonValue(-2147483647 - 1)), "-2147483648");
    EXPECT_EQ(JsonCompact(TJsonValue(std::numeric_limits<uint64_t>::max())),
              "18446744073709551615");
    EXPECT_EQ(JsonCompact(TJsonValue(1e20)), "1E20");
    EXPECT_EQ(JsonCompact(TJsonValue(-2.5e-7)), "-2.5E-7");
    // JSON has no number for NaN or the infinities, so they are written as null.
    EXPECT_EQ(JsonCompact(TJsonValue(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(JsonNumber(0.1), "0.1");
    EXPECT_EQ(JsonNumber(1.0), "1");
    EXPECT_EQ(JsonNumber(-std::numeric_limits<double>::infinity()), "null");
    // The solidus is escaped as \/ in strings the writer emits.
    EXPECT_EQ(JsonIndented(TJsonValue("a/b")), "\"a\\/b\"");
}

// Found by fuzzing: 15 digits of the largest doubles round to a number
// beyond the largest double, which no JSON reader takes back.
TEST(JsonWriter, LargestDoublesAreWrittenAsANumberThatReads) {
    constexpr double kMax = std::numeric_limits<double>::max();
    // The largest double begins 1.7976931348623157; its 15-digit text is rounded down to ...231
    // instead of up to ...232.
    EXPECT_EQ(JsonNumber(kMax), "1.79769313486231E308");
    EXPECT_EQ(JsonNumber(-kMax), "-1.79769313486231E308");
    EXPECT_EQ(JsonNumber(1.79769313486231e308), "1.79769313486231E308");
    EXPECT_EQ(JsonNumber(1.7976931348623e308), "1.7976931348623E308");
    // The written text must parse and then write back to the same text.
    for (double v : {kMax, -kMax}) {
        const std::optional<TJsonValue> back = ParseJson(JsonNumber(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(JsonNumber(back->get<double>()), JsonNumber(v));
    }
}

TEST(JsonWriter, StringEscapes) {
    EXPECT_EQ(JsonQuote("U/Min"), "\"U\\/Min\"");
    // Quote, backslash and solidus are escaped, together with the five control characters that
    // have short escapes.
    EXPECT_EQ(JsonQuote("\"\\/\b\t\n\f\r"), "\"\\\"\\\\\\/\\b\\t\\n\\f\\r\"");
    // Everything else goes out unchanged, other control characters included.
    EXPECT_EQ(JsonQuote(std::string_view("\x01\x1f\x7f\0", 4)),
              std::string("\"\x01\x1f\x7f\0\"", 6));
    EXPECT_EQ(JsonQuote("\u00DC \u20AC \U0001F600"), "\"\u00DC \u20AC \U0001F600\"");
    EXPECT_EQ(JsonQuote(""), "\"\"");
}

TEST(JsonParser, InvalidTextGivesNothing) {
    const char* bad[] = {"",        "   ",       "{",        "{\"a\":}", "[1,]", "nul",
                         "{} x",    "{\"a\" 1}", "\"\xFF\"", "\"a\nb\"", "01",   "{'a':1}",
                         "[1] [2]", "\"\\u12\"", "1e",       "/* c */ 1"};
    for (const char* text : bad)
        EXPECT_FALSE(ParseJson(text).has_value()) << text;
}

// Found by fuzzing: the writer leaves control characters other than the five
// named escapes unchanged, and the reader refused the text it wrote.
TEST(JsonParser, ReadsControlCharactersTheWriterLeftInStrings) {
    const std::string name(
        "a\x01"
        "b\x1f\0c\x7f",
        7);
    // A round trip through the writer: the name holds the bytes 0x01, 0x1F, 0 and 0x7F, which
    // JsonQuote leaves raw.
    const std::optional<TJsonValue> back = ParseJson("{\"Name\":" + JsonQuote(name) + "}");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ((*back)["Name"].get<std::string>(), name);
    // An escaped quote followed by a raw control byte inside the same string.
    const std::optional<TJsonValue> escapedQuote = ParseJson("[\"\\\"\x02\"]");
    ASSERT_TRUE(escapedQuote.has_value());
    EXPECT_EQ((*escapedQuote)[0].get<std::string>(), "\"\x02");
    // Outside strings they are no JSON, and the escaped five stay escapes only.
    for (const char* bad : {"[1,\x01 2]", "\x02[]", "{\"a\":1}\x03", "\"a\tb\"", "\"a\rb\""})
        EXPECT_FALSE(ParseJson(bad).has_value()) << bad;
}

TEST(JsonParser, DeepNestingIsRefusedNotOverflowed) {
    // The parser's depth limit lies somewhere between the 300 levels accepted below and the
    // 100,000 refused here.
    std::string deep(200000, '[');
    EXPECT_FALSE(ParseJson(deep + std::string(200000, ']')).has_value());
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(ParseJson(objects + "1" + std::string(100000, '}')).has_value());

    const std::string fine = std::string(300, '[') + std::string(300, ']');
    const std::optional<TJsonValue> v = ParseJson(fine);
    ASSERT_TRUE(v.has_value());
    // 300 nested levels parse and write back unchanged.
    EXPECT_EQ(JsonCompact(*v), fine);
}

TEST(JsonParser, FirstMemberOfANameCounts) {
    // For a repeated name the first value is kept and later ones are dropped, even when the later
    // value is of another kind.
    EXPECT_EQ(JsonCompact(Parse(R"({"a":1,"b":2,"a":3})")), R"({"a":1,"b":2})");
    EXPECT_EQ(JsonCompact(Parse(R"({"SH":[1],"SH":{"x":1}})")), R"({"SH":[1]})");
    EXPECT_EQ(JsonCompact(Parse(R"({"a":{"x":1,"x":2},"a":3})")), R"({"a":{"x":1}})");
    // Repeated names inside a dropped value do not disturb the rest.
    EXPECT_EQ(JsonCompact(Parse(R"({"a":1,"a":{"b":1,"b":[{"d":1,"d":2}],"c":[[]]},"e":5})")),
              R"({"a":1,"e":5})");
    EXPECT_EQ(JsonCompact(Parse(R"([{"k":1,"k":2},{"k":3}])")), R"([{"k":1},{"k":3}])");
}

TEST(JsonParser, KeepsDocumentOrderAndKinds) {
    const TJsonValue v = Parse(R"( {"z":1, "a":[true,false,null,"s\/\u00e4"], "m":-0.5} )");
    EXPECT_EQ(JsonCompact(v), R"({"z":1,"a":[true,false,null,"s\/)"
                              "\u00E4"
                              R"("],"m":-0.5})");
    // The number kind follows the text: a fraction or exponent makes a float, so 12.0 is a float
    // while -0 stays an integer.
    EXPECT_TRUE(Parse("12").is_number_integer());
    EXPECT_TRUE(Parse("-12").is_number_integer());
    EXPECT_TRUE(Parse("12.0").is_number_float());
    EXPECT_TRUE(Parse("1e2").is_number_float());
    EXPECT_TRUE(Parse("-0").is_number_integer());
}

TEST(JsonAccess, Int32NeedsAnIntegerTextInRange) {
    struct TCase {
        const char* Text;
        bool Ok;
        int32_t Value;
    };
    // Only integer texts within -2^31..2^31-1 pass. Floats with an integral value, such as 12.0
    // and 1e2, are refused, as are all other kinds.
    const TCase cases[] = {
        {"12", true, 12},
        {"-12", true, -12},
        {"0", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"18446744073709551615", false, 0},
        {"99999999999999999999", false, 0},
        {"12.0", false, 0},
        {"1e2", false, 0},
        {"3.5", false, 0},
        {"\"12\"", false, 0},
        {"true", false, 0},
        {"null", false, 0},
        {"[1]", false, 0},
    };
    for (const TCase& c : cases) {
        const TJsonValue v = Parse(c.Text);
        if (c.Ok) {
            EXPECT_EQ(JsonAsInt32(v, "Index"), c.Value) << c.Text;
        } else {
            EXPECT_THROW(JsonAsInt32(v, "Index"), EJsonTypeError) << c.Text;
        }
    }
    // The message names the member and shows the offending value.
    const std::pair<const char*, const char*> messages[] = {
        {"3.5", "Index is not an integer: 3.5"},
        {"2147483648", "Index is out of the 32-bit range: 2147483648"},
        {"\"12\"", "Index is not an integer but a string"},
    };
    for (const auto& [text, message] : messages) {
        try {
            JsonAsInt32(Parse(text), "Index");
            ADD_FAILURE() << text;
        } catch (const EJsonTypeError& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(JsonAccess, TypedAccessRaisesOnTheWrongKind) {
    const TJsonValue doc = Parse(R"({"Data":[{"Index":12,"Wert":655}],"N":"x","F":0.1})");
    // Returns normally on the right kind and raises on the other.
    JsonRequireObject(doc, "document");
    EXPECT_THROW(JsonRequireArray(doc, "document"), EJsonTypeError);
    const TJsonValue* data = JsonMember(doc, "Data");
    ASSERT_NE(data, nullptr);
    JsonRequireArray(*data, "Data");
    EXPECT_THROW(JsonRequireObject(*data, "Data"), EJsonTypeError);
    EXPECT_EQ(JsonMember(doc, "data"), nullptr);  // names are case-sensitive
    // JsonMember on an array raises instead of returning nullptr; nullptr means only that an
    // object lacks the name.
    EXPECT_THROW(JsonMember(*data, "Index"), EJsonTypeError);
    // JsonAsDouble also accepts an integer member.
    EXPECT_EQ(JsonAsDouble(*JsonMember((*data)[0], "Wert"), "Wert"), 655.0);
    EXPECT_EQ(JsonAsDouble(*JsonMember(doc, "F"), "F"), 0.1);
    EXPECT_THROW(JsonAsDouble(*JsonMember(doc, "N"), "N"), EJsonTypeError);
    EXPECT_THROW(JsonAsDouble(*data, "Data"), EJsonTypeError);
}

TEST(JsonAccess, AsTextGivesStringsBareAndOthersAsJson) {
    // Strings come out unquoted and unescaped, and other kinds as compact JSON. So 0.10 loses its
    // trailing zero and "/" inside a string is escaped again.
    EXPECT_EQ(JsonAsText(Parse(R"("\"Kessel\"")")), "\"Kessel\"");
    EXPECT_EQ(JsonAsText(Parse("12")), "12");
    EXPECT_EQ(JsonAsText(Parse("0.10")), "0.1");
    EXPECT_EQ(JsonAsText(Parse("true")), "true");
    EXPECT_EQ(JsonAsText(Parse("null")), "null");
    EXPECT_EQ(JsonAsText(Parse(R"({"a": [1, "/"]})")), R"({"a":[1,"\/"]})");
}

TEST(JsonRoundTrip, WrittenTextParsesBackToTheSameValue) {
    const char* text =
        R"({"SH":[{"Index":-5,"Name":"T\u00fcr \"1\"\/2\t","Faktor":1.5E-7,"Einheit":7},)"
        R"({"Index":2147483647,"Name":"","Faktor":123456789012345,"Einheit":0}],)"
        R"("Flags":[true,false,null],"Empty":{},"None":[]})";
    const TJsonValue v = Parse(text);
    // The first two checks compare parsed values; the third compares the written text of both
    // layouts.
    EXPECT_EQ(Parse(JsonCompact(v)), v);
    EXPECT_EQ(Parse(JsonIndented(v)), v);
    EXPECT_EQ(JsonCompact(Parse(JsonIndented(v))), JsonCompact(v));
}

}  // namespace
}  // namespace hox
