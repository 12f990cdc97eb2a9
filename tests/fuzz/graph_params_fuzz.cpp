// Fuzz target for the graph request parameters. The input's lines are, in
// order, the texts of Monitor, GraphColor, Max, Start, End, a colour and a
// Boolean (missing lines are empty). Each parser leaves its out value alone
// when it fails and otherwise gives what its contract says: the curves of the
// numbers in the Monitor list, a colour and a maximum for every curve, a
// start or end from the clock's day or the regional date conversion.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/date_text.h"
#include "formats/datetime.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "fuzz/fuzz_check.h"
#include "graphs/curves.h"
#include "monitor/monitor_list.h"
#include "webserver/graph_params.h"
#include "webserver/graph_requests.h"
#include "webserver/monitor_param.h"

namespace {

// A sentinel no parser produces, to see that a failure changes nothing.
constexpr double kUntouched = -12345.678;

// Sunday 15 March 2026, 13:45:30.250.
hox::TDateTime TestNow() {
    return hox::EncodeDate(2026, 3, 15) + hox::EncodeTime(13, 45, 30, 250);
}

void CheckMonitorParam(std::string_view text, hox::TCurveList& curves,
                       const hox::TMonitorList& monitors) {
    hox::TMonitorSelection selection;
    const bool parsed = hox::ParseMonitorParam(text, selection, monitors);
    hox::MakeCurves(selection, curves);
    std::vector<int32_t> wanted;
    int number = 0;
    if (text.find('-') == std::string_view::npos) {
        if (hox::TryStrToInt(text, number)) {
            wanted.push_back(number);
        }
    } else {
        for (std::string_view part : hox::SplitAtDash(text)) {
            if (hox::TryStrToInt(part, number)) {
                wanted.push_back(number);
            }
        }
    }
    if (wanted.empty() || wanted.size() > hox::kMaxSelectedMonitors) {
        HOX_REQUIRE(!parsed && curves.Count() == 0);
        return;
    }
    HOX_REQUIRE(parsed && curves.Count() == static_cast<int>(wanted.size()));
    for (int i = 0; i < curves.Count(); ++i) {
        const hox::TCurve& curve = *curves.Items(i);
        HOX_REQUIRE(curve.MIndex() == wanted[i]);
        const hox::TMonitor* monitor = monitors.MonitorByIndex(wanted[i]);
        HOX_REQUIRE(curve.Name() == (monitor != nullptr ? monitor->Name() : "Unbekannt"));
    }
}

void CheckGraphColor(std::string_view text, hox::TCurveList& curves) {
    const bool parsed = hox::ParseGraphColorParam(text, curves);
    if (!parsed) {
        return;
    }
    hox::TColor single = hox::clNone;
    const bool isList = text.find('-') != std::string_view::npos;
    if (!isList) {
        HOX_REQUIRE(hox::ParseColorParam(text, single));
    }
    for (int i = 0; i < curves.Count(); ++i) {
        // A list gives every curve a colour; a single value is given to all.
        HOX_REQUIRE(isList ? curves.Items(i)->Color() != hox::clNone
                           : curves.Items(i)->Color() == single);
    }
}

void CheckMax(std::string_view text, hox::TCurveList& curves) {
    const bool parsed = hox::ParseMaxParam(text, curves);
    if (!parsed) {
        return;
    }
    double single = 0;
    const bool isList = text.find('-') != std::string_view::npos;
    if (!isList) {
        HOX_REQUIRE(hox::TryStrToFloat(text, single));
    }
    for (int i = 0; i < curves.Count(); ++i) {
        const long double max = curves.Items(i)->Max();
        // List parts hold no sign, so every curve gets a usable maximum.
        HOX_REQUIRE(isList ? max >= 0 : max == single);
    }
}

void CheckTime(std::string_view text, bool isEnd) {
    const hox::TDateTime now = TestNow();
    const hox::TDateTime today = hox::DateOf(now);
    const hox::TClock clock = [now] { return now; };
    hox::TDateTime value = kUntouched;
    const bool parsed =
        isEnd ? hox::ParseEndParam(text, value, clock) : hox::ParseStartParam(text, value, clock);
    if (!parsed) {
        HOX_REQUIRE(value == kUntouched);
        double date = 0;
        HOX_REQUIRE(!hox::TryStrToDateTime(text, date));
        return;
    }
    HOX_REQUIRE(std::isfinite(value));
    if (text.empty()) {
        HOX_REQUIRE(value == (isEnd ? today + hox::EncodeTime(23, 59, 59, 0) : today));
        return;
    }
    if (text[0] == '+' || text[0] == '-') {
        int steps = 0;
        if (!hox::TryStrToInt(text.substr(1), steps)) {
            HOX_REQUIRE(value == now);
            return;
        }
        // N steps of six seconds, to well below a millisecond.
        const double seconds = (value - now) * 86400.0;
        const double wanted = (text[0] == '+' ? 6.0 : -6.0) * steps;
        HOX_REQUIRE(std::abs(seconds - wanted) < 1e-3);
        return;
    }
    double date = 0;
    if (hox::TryStrToDateTime(text, date)) {
        // A keyword is no date, so a date text is always the conversion's.
        HOX_REQUIRE(value == date);
        return;
    }
    // A keyword: a day of the last two months, up to now.
    HOX_REQUIRE(value <= now && value >= today - 62);
    if (!isEnd) {
        HOX_REQUIRE(value == hox::DateOf(value));
    }
}

void CheckColor(std::string_view text) {
    hox::TColor color = 0x12345678;
    if (!hox::ParseColorParam(text, color)) {
        HOX_REQUIRE(color == 0x12345678);
        return;
    }
    // Every colour has a number text that gives it back.
    hox::TColor again = 0;
    HOX_REQUIRE(hox::ParseColorParam(std::to_string(static_cast<int32_t>(color)), again));
    HOX_REQUIRE(again == color);
}

void CheckBool(std::string_view text) {
    bool value = true;
    double number = 0;
    const bool isNumber = hox::TryStrToFloat(text, number);
    const bool isWord = hox::SameText(text, "True") || hox::SameText(text, "False");
    const bool parsed = hox::TryStrToBool(text, value);
    HOX_REQUIRE(parsed == (isNumber || isWord));
    if (!parsed) {
        bool other = false;
        HOX_REQUIRE(!hox::TryStrToBool(text, other) && !other);
        return;
    }
    HOX_REQUIRE(value == (isNumber ? number != 0 : hox::SameText(text, "True")));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = hox::fuzz::AsText(data, size);
    std::string_view lines[7];
    for (std::string_view& line : lines) {
        line = input.substr(0, input.find('\n'));
        input.remove_prefix(std::min(input.size(), line.size() + 1));
    }

    hox::TMonitorList monitors;
    for (int32_t index : {12, 13, 40}) {
        hox::TMonitor* monitor = monitors.Add(std::make_unique<hox::TMonitor>());
        monitor->SetMIndex(index);
        monitor->SetName("Monitor " + std::to_string(index));
    }
    hox::TCurveList curves;
    CheckMonitorParam(lines[0], curves, monitors);
    if (curves.Count() == 0) {
        for (int i = 0; i < 3; ++i) {
            curves.Add();
        }
    }
    CheckGraphColor(lines[1], curves);
    CheckMax(lines[2], curves);
    CheckTime(lines[3], false);
    CheckTime(lines[4], true);
    CheckColor(lines[5]);
    CheckBool(lines[6]);
    return 0;
}
