/*
 * Turns the text of graph request parameters into values: colours from a fixed name table or an
 * integer, start and end times from an empty text, a six-second offset, a keyword or the regional
 * date conversion, and Booleans from a number or True and False. The two time parsers share
 * ParseTimeParam and differ only in how the empty text and the keywords resolve. Every parser
 * writes its out value only when it succeeds.
 */
#include "webserver/graph_params.h"

#include <array>
#include <cstdint>

#include "formats/date_text.h"
#include "formats/regional.h"
#include "formats/text.h"

namespace hox {

namespace {

struct TNamedColor {
    std::string_view Name;
    uint32_t Value;
};

// Searched in order by ParseColorParam with a case-insensitive compare; the values come from the
// canvas header.
constexpr std::array<TNamedColor, 52> kColorNames = {{
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
    {"clNone", clNone},
    {"clDefault", clDefault},
}};

// Six seconds: the unit of the "+N" and "-N" forms.
constexpr long double kOffsetStep = 1.0L / 14400.0L;

// 23:59:59.000 as a time of day: the last second of a day stays outside.
TDateTime EndOfDay() {
    return EncodeTime(23, 59, 59, 0);
}

// "+N" / "-N": now moved by N steps, or now when the rest is no integer.
TDateTime OffsetFromNow(std::string_view text, TDateTime now) {
    // One day is 1.0, so each step is 1/14400 of a day: "+10" gives now plus 60 s, and "-600"
    // gives now minus one hour.
    int steps = 0;
    // The sign is left out of the integer text; a rest that is no integer returns now unchanged
    // rather than failing.
    if (!TryStrToInt(text.substr(1), steps)) {
        return now;
    }
    const long double offset = steps * kOffsetStep;
    // The sum is computed in long double and narrowed back to TDateTime.
    return static_cast<TDateTime>(text[0] == '+' ? now + offset : now - offset);
}

TDateTime FirstOfMonth(TDateTime day) {
    const TCalendarDate date = DecodeDate(day);
    // Rebuilt from the year and month alone, so the time of day is dropped as well.
    return EncodeDate(date.Year, date.Month, 1);
}

TDateTime StepBackToMonday(TDateTime day) {
    // Walks back at most six days; a Monday is returned as it is.
    while (DayOfTheWeek(day) != 1) {
        day -= 1;
    }
    return day;
}

bool StartKeyword(const std::string& word, TDateTime today, TDateTime& out) {
    if (word == "now") {
        out = today;
    } else if (word == "yesterday") {
        out = today - 1;
    } else if (word == "week") {
        out = StepBackToMonday(today);
    } else if (word == "lastweek") {
        out = StepBackToMonday(today - 7);
    } else if (word == "month") {
        out = FirstOfMonth(today);
    } else if (word == "lastmonth") {
        // The day before this month's first is the last day of the previous month, whose first is
        // taken: on 15 March this gives 1 February.
        out = FirstOfMonth(FirstOfMonth(today) - 1);
    } else {
        return false;
    }
    return true;
}

bool EndKeyword(const std::string& word, TDateTime now, TDateTime today, TDateTime& out) {
    // The end of "month" is the current moment, the same as "now".
    if (word == "now" || word == "month") {
        out = now;
    } else if (word == "yesterday") {
        out = today - 1 + EndOfDay();
    } else if (word == "week") {
        // The end of "week" is today at 00:00, the date part alone.
        out = today;
    } else if (word == "lastweek") {
        // Steps forward from one week ago to the first Sunday: on a Wednesday that is the Sunday
        // three days ago, on a Sunday the Sunday a week ago.
        TDateTime sunday = today - 7;
        while (DayOfTheWeek(sunday) != 7) {
            sunday += 1;
        }
        out = sunday + EndOfDay();
    } else if (word == "lastmonth") {
        // The day before the first of this month is the last day of the previous one, closed at
        // 23:59:59.
        out = FirstOfMonth(today) - 1 + EndOfDay();
    } else {
        return false;
    }
    return true;
}

// The steps both parsers share; only the empty text and the keywords differ.
bool ParseTimeParam(std::string_view text, TDateTime& out, bool isEnd, const TClock& clock) {
    // The clock is read once, so now and today agree for every form of the text.
    const TDateTime now = clock();
    const TDateTime today = DateOf(now);
    TDateTime value = 0;
    if (text.empty()) {
        value = isEnd ? today + EndOfDay() : today;
    } else if (text[0] == '+' || text[0] == '-') {
        value = OffsetFromNow(text, now);
    } else {
        // Keywords are compared in lower case, but the date conversion below gets the text as
        // given.
        const std::string word = LowerCase(text);
        const bool keyword =
            isEnd ? EndKeyword(word, now, today, value) : StartKeyword(word, today, value);
        // A keyword that matched skips the date conversion; only that conversion can make the
        // parse fail.
        if (!keyword && !TryStrToDateTime(text, value)) {
            return false;
        }
    }
    // Written only on success, so a failed parse leaves the caller's value as it was.
    out = value;
    return true;
}

}  // namespace

bool ParseColorParam(std::string_view text, TColor& color) {
    for (const TNamedColor& named : kColorNames) {
        if (SameText(text, named.Name)) {
            color = named.Value;
            return true;
        }
    }
    // Not a name: a signed integer whose bits become the colour, so "-1" gives 4294967295.
    int number = 0;
    if (!TryStrToInt(text, number)) {
        return false;
    }
    color = static_cast<uint32_t>(number);
    return true;
}

bool ParseStartParam(std::string_view text, TDateTime& start, const TClock& clock) {
    return ParseTimeParam(text, start, false, clock);
}

bool ParseEndParam(std::string_view text, TDateTime& end, const TClock& clock) {
    return ParseTimeParam(text, end, true, clock);
}

bool TryStrToBool(std::string_view text, bool& value) {
    double number = 0;
    // The number is tried first, so "0.0" is false and "2" is true; the decimal separator follows
    // the regional settings.
    if (TryStrToFloat(text, number)) {
        value = number != 0;
        return true;
    }
    if (SameText(text, "True")) {
        value = true;
        return true;
    }
    if (SameText(text, "False")) {
        value = false;
        return true;
    }
    return false;
}

}  // namespace hox
