/*
 * Checks how "#[Monitor(n)<field>]#" placeholders are filled from a monitor list:
 * ReplaceMonitorTag replaces the first placeholder or gives nothing, and ExpandMonitorTags fills a
 * whole page from left to right. Values are rendered by unit, under a decimal point or comma that
 * TScopedDecimalSeparator sets for its scope. The tests cover field names, malformed placeholders,
 * stopping at the first placeholder that cannot be filled, and text that rendering produces and
 * that joins with its surroundings into new placeholders. A seeded random test compares
 * ExpandMonitorTags with a plain loop that replaces the first placeholder and starts again.
 */
#include "webserver/page_templates.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/monitors.h"

namespace hox {
namespace {

using test::AddMonitor;
using test::TScopedDecimalSeparator;

// The unit is a raw byte so that values outside the named units, such as 8 and 255, can be cast
// and tested.
struct TValueCase {
    const char* label;
    uint8_t unit;
    double factor;
    double value;
    // nullptr for both separators means ReplaceMonitorTag must return nothing for that case.
    const char* point;  // nullptr: no replacement
    const char* comma;
};

// The "wert" field, one row per unit and the boundaries of its rendering.
const TValueCase kValueCases[] = {
    {"unknown unit ignores the factor", 0, 10, 21.5, "21.5", "21,5"},
    {"unknown unit, general form", 0, 1, 0.000001, "1E-6", "1E-6"},
    {"degrees, two decimals", 1, 0.1, 655, "65.50", "65,50"},
    {"degrees, negative", 1, 0.1, -12, "-1.20", "-1,20"},
    {"degrees, rounded", 1, 1, 7.005, "7.01", "7,01"},
    {"percent, integer part", 2, 0.1, 999, "99", "99"},
    {"percent, toward zero", 2, 0.1, -5, "0", "0"},
    {"switch, two decimals", 3, 1, 1, "1.00", "1,00"},
    {"state pump 0", 4, 1, 0, "\u00DCber TmpLad", "\u00DCber TmpLad"},
    {"state pump 1", 4, 1, 1, "Ein", "Ein"},
    {"state pump 2", 4, 1, 2, "Aus", "Aus"},
    {"state pump 3", 4, 1, 3, "RLM \u00F6ffnet", "RLM \u00F6ffnet"},
    {"state pump 61", 4, 0.5, 123, "auf Hand", "auf Hand"},
    {"state pump 4 has no text", 4, 1, 4, nullptr, nullptr},
    {"pump on", 5, 1, 1, "Ein", "Ein"},
    {"pump just below on", 5, 1, 0.99, "Aus", "Aus"},
    {"pump 2 is off", 5, 1, 2, "Aus", "Aus"},
    {"speed, integer part", 6, 1, 1234.7, "1234", "1234"},
    {"speed, large", 6, 1, 1e17, "100000000000000000", "100000000000000000"},
    {"door closed", 7, 1, 1, "Geschlossen", "Geschlossen"},
    {"door open", 7, 1, 2, "Offen", "Offen"},
    {"unit byte 8", 8, 1, 1, nullptr, nullptr},
    {"unit byte 255", 255, 1, 1, nullptr, nullptr},
};

// Each case gets its own list, and the same placeholder is rendered once under each separator; for
// example, degrees with factor 0.1 and value 655 give "65.50" and "65,50", and percent with 999
// gives 99.9, shown as "99".
TEST(PageTemplates, ValueByUnitUnderPointAndComma) {
    for (const TValueCase& c : kValueCases) {
        SCOPED_TRACE(c.label);
        TMonitorList list;
        AddMonitor(list, 12, "Kessel", static_cast<TUnit>(c.unit), c.factor, c.value);
        for (char separator : {'.', ','}) {
            TScopedDecimalSeparator regional(separator);
            const char* expected = separator == '.' ? c.point : c.comma;
            std::optional<std::string> got = ReplaceMonitorTag("<#[Monitor(12)<wert>]#>", list);
            if (expected == nullptr) {
                EXPECT_FALSE(got.has_value()) << *got;
            } else {
                ASSERT_TRUE(got.has_value());
                EXPECT_EQ(*got, std::string("<") + expected + ">");
            }
        }
    }
}

// The name is inserted as it is, with no HTML escaping; field names ignore case, an unknown, empty
// or unclosed field falls back to the value, and the field may stand before the index, with spaces
// and a plus sign allowed.
TEST(PageTemplates, OtherFields) {
    TScopedDecimalSeparator regional(',');
    TMonitorList list;
    TMonitor* boiler = AddMonitor(list, 12, "Kessel <b>\"&\"</b>", TUnit::Degree, 0.1, 655);
    boiler->SetSubscribed(true);
    struct {
        const char* page;
        const char* expected;
    } cases[] = {
        {"#[Monitor(12)<name>]#", "Kessel <b>\"&\"</b>"},
        {"#[Monitor(12)<index>]#", "12"},
        {"#[Monitor(12)<faktor>]#", "0,10"},
        {"#[Monitor(12)<abonement>]#", "0"},
        {"#[Monitor(12)<einheit>]#", "\u00B0"},
        {"#[Monitor(12)<WERT>]#", "65,50"},
        {"#[Monitor(12)<Temperatur>]#", "65,50"},
        {"#[Monitor(12)<>]#", "65,50"},
        {"#[Monitor(12)<wert]#", "65,50"},
        {"#[Monitor<NAME>(12)]#", "Kessel <b>\"&\"</b>"},
        {"#[Monitor (+12) <index> ]#", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        std::optional<std::string> got = ReplaceMonitorTag(c.page, list);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected);
    }
}

TEST(PageTemplates, UnitByUnit) {
    // The labels are indexed by unit byte; units 8 and 9 have none and must not be replaced.
    const char* expected[] = {"", "\u00B0", "%", "", "", "", "U/Min", ""};
    for (int unit = 0; unit <= 9; ++unit) {
        SCOPED_TRACE(unit);
        TMonitorList list;
        AddMonitor(list, 3, "M", static_cast<TUnit>(unit), 1, 1);
        std::optional<std::string> got = ReplaceMonitorTag("a#[Monitor(3)<einheit>]#b", list);
        if (unit <= 7) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, std::string("a") + expected[unit] + "b");
        } else {
            EXPECT_FALSE(got.has_value());
        }
    }
}

TEST(PageTemplates, MalformedPlaceholdersAreNotReplaced) {
    TMonitorList list;
    AddMonitor(list, 12, "Kessel", TUnit::Degree, 0.1, 655);
    // Each page either names an unknown index, lacks the field, has a bad, empty or too large
    // index, spells "monitor" in lower case, or lacks a closing mark; the page must come back
    // unchanged.
    for (const char* page : {"#[Monitor(99)<name>]#", "#[Monitor(12)]#", "#[Monitor(x)<wert>]#",
                             "#[monitor(12)<wert>]#", "#[Monitor(12)<wert>", "#[Monitor12<wert>]#",
                             "#[Monitor()<wert>]#", "#[Monitor(12<wert>]#", "no placeholder",
                             "#[Monitor(99999999999)<wert>]#"}) {
        SCOPED_TRACE(page);
        EXPECT_FALSE(ReplaceMonitorTag(page, list).has_value());
        EXPECT_EQ(ExpandMonitorTags(page, list), page);
    }
}

TEST(PageTemplates, ExpansionFillsLeftToRightAndStopsAtTheFirstUnresolved) {
    TScopedDecimalSeparator regional(',');
    TMonitorList list;
    AddMonitor(list, 1, "Kessel", TUnit::Degree, 0.1, 655);
    AddMonitor(list, 5, "Pumpe", TUnit::Pump, 1, 1);
    EXPECT_EQ(
        ExpandMonitorTags("#[Monitor(1)<name>]#: #[Monitor(1)<wert>]# "
                          "#[Monitor(1)<einheit>]#\r\n#[Monitor(5)<wert>]##[Monitor(5)<einheit>]#.",
                          list),
        "Kessel: 65,50 \u00B0\r\nEin.");
    // Once Monitor(99) cannot be filled, expansion stops, so even the valid placeholder after it
    // stays.
    EXPECT_EQ(ExpandMonitorTags("a #[Monitor(1)<wert>]# b #[Monitor(99)<name>]# c "
                                "#[Monitor(1)<wert>]#",
                                list),
              "a 65,50 b #[Monitor(99)<name>]# c #[Monitor(1)<wert>]#");
    // Only "#[Monitor" starts a placeholder; other "#[" are passed by.
    EXPECT_EQ(ExpandMonitorTags("#[monitor(1)<wert>]# #[x]# #[Monitor(1)<index>]#", list),
              "#[monitor(1)<wert>]# #[x]# 1");
}

// Text produced by a replacement is scanned again, so a monitor name that holds a placeholder is
// itself filled.
TEST(PageTemplates, RenderedTextsHoldingPlaceholdersAreSeenAgain) {
    TMonitorList list;
    AddMonitor(list, 12, "Kessel", TUnit::Degree, 0.1, 655);
    AddMonitor(list, 2, "#[Monitor(12)<wert>]# \u00B0C", TUnit::Unknown, 1, 0);
    AddMonitor(list, 3, "nitor(12)<name>]#", TUnit::Unknown, 1, 0);
    AddMonitor(list, 4, "Monitor(12)<index>]#", TUnit::Unknown, 1, 0);
    AddMonitor(list, 5, "#[Mo", TUnit::Unknown, 1, 0);
    EXPECT_EQ(ExpandMonitorTags("T: #[Monitor(2)<name>]#!", list), "T: 65.50 \u00B0C!");
    // A placeholder formed by the text before a rendered text and the rendered
    // text itself, or by a rendered text and what follows it.
    EXPECT_EQ(ExpandMonitorTags("#[Mo#[Monitor(3)<name>]# x", list), "Kessel x");
    // "#[" plus the name "Monitor(12)<index>]#" forms a whole placeholder, which renders as 12.
    EXPECT_EQ(ExpandMonitorTags("#[#[Monitor(4)<name>]#", list), "12");
    // A placeholder runs to the first "]#" after its "#[Monitor", whatever lies between.
    EXPECT_EQ(ExpandMonitorTags("#[Monitor#[Monitor(4)<name>]#", list), "Monitor(12)<index>]#");
    // The name "#[Mo" joined with the text after it forms a placeholder for monitor 12's name.
    EXPECT_EQ(ExpandMonitorTags("#[Monitor(5)<name>]#nitor(12)<name>]#", list), "Kessel");
}

// Each replacement of this name adds one x and brings the same placeholder back; expansion stops
// after kMaxNestedPlaceholderSteps + 1 replacements and leaves the last placeholder in place.
TEST(PageTemplates, ANameThatNamesItselfEndsTheExpansion) {
    TMonitorList list;
    AddMonitor(list, 4, "x#[Monitor(4)<name>]#", TUnit::Unknown, 1, 0);
    std::string page = "<p>#[Monitor(4)<name>]#</p>";
    std::string expanded = ExpandMonitorTags(page, list);
    EXPECT_EQ(expanded, "<p>" + std::string(kMaxNestedPlaceholderSteps + 1, 'x') +
                            "#[Monitor(4)<name>]#</p>");
}

// The expansion as ReplaceMonitorTag's definition reads: replace the first
// placeholder, start again from the beginning.
std::string ExpandNaively(std::string text, const TMonitorList& list) {
    // The loop ends when no "#[" remains or the first placeholder cannot be replaced, as
    // ExpandMonitorTags stops at the first unresolved one.
    while (text.find("#[") != std::string::npos) {
        std::optional<std::string> next = ReplaceMonitorTag(text, list);
        if (!next) {
            break;
        }
        text = std::move(*next);
    }
    return text;
}

// The monitors' names are pieces of placeholders, so random pages test how rendered text joins
// with its neighbours.
TEST(PageTemplates, ExpansionEqualsTheRestartingLoopOnGeneratedPages) {
    TMonitorList list;
    AddMonitor(list, 1, "Kessel", TUnit::Degree, 0.1, 655);
    AddMonitor(list, 2, "Pumpe", TUnit::Pump, 1, 1);
    AddMonitor(list, 3, "#[Monitor(1)<wert>]#", TUnit::Unknown, 1, 0);
    AddMonitor(list, 4, "#[Mo", TUnit::Door, 1, 1);
    AddMonitor(list, 5, "nitor(1)<name>]#", TUnit::Unknown, 1, 0);
    AddMonitor(list, 6, "#[Monitor(3)<name>]#[Monitor(7)<name>]#", TUnit::Unknown, 1, 0);
    AddMonitor(list, 7, "]#", TUnit::BufferPump, 1, 4);
    const std::vector<std::string> pieces = {"#[Monitor(1)<wert>]#",
                                             "#[Monitor(2)<einheit>]#",
                                             "#[Monitor(3)<name>]#",
                                             "#[Monitor(4)<name>]#",
                                             "#[Monitor(5)<name>]#",
                                             "#[Monitor(6)<name>]#",
                                             "#[Monitor(7)<name>]#",
                                             "#[Monitor(7)<wert>]#",
                                             "#[Monitor(9)<wert>]#",
                                             "#[Mo",
                                             "nitor(2)<wert>]#",
                                             "#[",
                                             "]#",
                                             "#",
                                             "text ",
                                             "\r\n",
                                             "(",
                                             "<name>"};
    // A fixed seed makes every run check the same 3000 pages, each built from 0 to 11 pieces.
    std::mt19937 random(20240601);
    for (int round = 0; round < 3000; ++round) {
        std::string page;
        int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            page += pieces[random() % pieces.size()];
        }
        ASSERT_EQ(ExpandMonitorTags(page, list), ExpandNaively(page, list)) << page;
    }
}

}  // namespace
}  // namespace hox
