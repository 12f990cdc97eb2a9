#include "webserver/graph_params.h"

#include <array>
#include <cstdint>

#include "platform/regional.h"
#include "platform/text.h"

namespace hox {

namespace {

struct NamedColor {
    std::string_view name;
    uint32_t value;
};

constexpr uint32_t kSystemColor = 0xFF000000;

constexpr std::array<NamedColor, 52> kColorNames = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clScrollBar", kSystemColor + 0},
    {"clBackground", kSystemColor + 1},
    {"clActiveCaption", kSystemColor + 2},
    {"clInactiveCaption", kSystemColor + 3},
    {"clMenu", kSystemColor + 4},
    {"clWindow", kSystemColor + 5},
    {"clWindowFrame", kSystemColor + 6},
    {"clMenuText", kSystemColor + 7},
    {"clWindowText", kSystemColor + 8},
    {"clCaptionText", kSystemColor + 9},
    {"clActiveBorder", kSystemColor + 10},
    {"clInactiveBorder", kSystemColor + 11},
    {"clAppWorkSpace", kSystemColor + 12},
    {"clHighlight", kSystemColor + 13},
    {"clHighlightText", kSystemColor + 14},
    {"clBtnFace", kSystemColor + 15},
    {"clBtnShadow", kSystemColor + 16},
    {"clGrayText", kSystemColor + 17},
    {"clBtnText", kSystemColor + 18},
    {"clInactiveCaptionText", kSystemColor + 19},
    {"clBtnHighlight", kSystemColor + 20},
    {"cl3DDkShadow", kSystemColor + 21},
    {"cl3DLight", kSystemColor + 22},
    {"clInfoText", kSystemColor + 23},
    {"clInfoBk", kSystemColor + 24},
    {"clHotLight", kSystemColor + 26},
    {"clGradientActiveCaption", kSystemColor + 27},
    {"clGradientInactiveCaption", kSystemColor + 28},
    {"clMenuHighlight", kSystemColor + 29},
    {"clMenuBar", kSystemColor + 30},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
}};

// Six seconds: the unit of the "+N" and "-N" forms.
constexpr long double kOffsetStep = 1.0L / 14400.0L;

// 23:59:59.000 as a time of day: the last second of a day stays outside.
TDateTime EndOfDay() {
    return EncodeTime(23, 59, 59, 0);
}

// "+N" / "-N": now moved by N steps, or now when the rest is no integer.
TDateTime OffsetFromNow(std::string_view text, TDateTime now) {
    int steps = 0;
    if (!TryStrToInt(text.substr(1), steps)) {
        return now;
    }
    const long double offset = steps * kOffsetStep;
    return static_cast<TDateTime>(text[0] == '+' ? now + offset : now - offset);
}

TDateTime FirstOfMonth(TDateTime day) {
    const CalendarDate date = DecodeDate(day);
    return EncodeDate(date.year, date.month, 1);
}

TDateTime StepBackToMonday(TDateTime day) {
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
        out = FirstOfMonth(FirstOfMonth(today) - 1);
    } else {
        return false;
    }
    return true;
}

bool EndKeyword(const std::string& word, TDateTime now, TDateTime today, TDateTime& out) {
    if (word == "now" || word == "month") {
        out = now;
    } else if (word == "yesterday") {
        out = today - 1 + EndOfDay();
    } else if (word == "week") {
        out = today;
    } else if (word == "lastweek") {
        TDateTime sunday = today - 7;
        while (DayOfTheWeek(sunday) != 7) {
            sunday += 1;
        }
        out = sunday + EndOfDay();
    } else if (word == "lastmonth") {
        out = FirstOfMonth(today) - 1 + EndOfDay();
    } else {
        return false;
    }
    return true;
}

// The steps both parsers share; only the empty text and the keywords differ.
bool ParseTimeParam(std::string_view text, TDateTime& out, bool isEnd, const TClock& clock) {
    const TDateTime now = clock();
    const TDateTime today = DateOf(now);
    TDateTime value = 0;
    if (text.empty()) {
        value = isEnd ? today + EndOfDay() : today;
    } else if (text[0] == '+' || text[0] == '-') {
        value = OffsetFromNow(text, now);
    } else {
        const std::string word = LowerCase(text);
        const bool keyword =
            isEnd ? EndKeyword(word, now, today, value) : StartKeyword(word, today, value);
        if (!keyword && !TryStrToDateTime(text, value)) {
            return false;
        }
    }
    out = value;
    return true;
}

}  // namespace

bool ParseColorParam(std::string_view text, TColor& color) {
    for (const NamedColor& named : kColorNames) {
        if (SameText(text, named.name)) {
            color = named.value;
            return true;
        }
    }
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
