// Fuzz target for the parameters of history answers. The input's lines are
// the texts of Monitor, Start, End, Format and Points (missing lines are
// empty). A request gives either a query within the limits or one line of
// refusal naming a parameter; a time that does not parse leaves its out
// value alone.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "formats/datetime.h"
#include "formats/text.h"
#include "fuzz/fuzz_check.h"
#include "http/http_protocol.h"
#include "monitor/monitor_list.h"
#include "webserver/history_params.h"

namespace {

// A sentinel no parser produces, to see that a failure changes nothing.
constexpr double kUntouched = -12345.678;

// Sunday 15 March 2026, 13:45:30.250.
hox::TDateTime TestNow() {
    return hox::EncodeDate(2026, 3, 15) + hox::EncodeTime(13, 45, 30, 250);
}

void CheckTime(std::string_view text, bool isEnd) {
    hox::TDateTime value = kUntouched;
    if (!hox::ParseHistoryTime(text, isEnd, value, TestNow)) {
        HOX_REQUIRE(value == kUntouched);
        return;
    }
    HOX_REQUIRE(std::isfinite(value));
}

void CheckQuery(const hox::THttpRequestInfo& request, const hox::TMonitorList& monitors,
                std::string_view format) {
    const hox::THistoryQueryResult result = hox::ParseHistoryQuery(request, monitors, TestNow);
    HOX_REQUIRE(result.Query.has_value() == result.Error.empty());
    if (!result.Query) {
        bool named = false;
        for (const char* name : {"Monitor", "Start", "End", "Format", "Points"}) {
            named = named || result.Error.starts_with(std::string("Wrong Param ") + name + ": ");
        }
        HOX_REQUIRE(named);
        for (char ch : result.Error) {
            HOX_REQUIRE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f);
        }
        return;
    }
    const hox::THistoryQuery& q = *result.Query;
    HOX_REQUIRE(!q.Series.empty() && q.Series.size() <= size_t{hox::kMaxHistorySeries});
    HOX_REQUIRE(q.Start <= q.End && q.End - q.Start <= (q.Points > 0 ? hox::kMaxReducedHistoryDays
                                                                     : hox::kMaxHistoryDays));
    HOX_REQUIRE(q.Points >= 0 && q.Points <= hox::kMaxHistoryPoints);
    const bool csv = hox::LowerCase(format) == "csv";
    HOX_REQUIRE((q.Format == hox::THistoryFormat::Csv) == csv);
    if (csv) {
        HOX_REQUIRE(int64_t{q.Points} * static_cast<int64_t>(q.Series.size()) <=
                    hox::kMaxHistoryCsvCells);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = hox::fuzz::AsText(data, size);
    std::string_view lines[5];
    for (std::string_view& line : lines) {
        line = input.substr(0, input.find('\n'));
        input.remove_prefix(std::min(input.size(), line.size() + 1));
    }

    hox::TMonitorList monitors;
    for (int32_t index : {12, 13}) {
        hox::TMonitor* monitor = monitors.Add(std::make_unique<hox::TMonitor>());
        monitor->SetMIndex(index);
        monitor->SetName("Monitor " + std::to_string(index));
    }
    CheckTime(lines[1], false);
    CheckTime(lines[2], true);
    hox::THttpRequestInfo request;
    const char* names[] = {"Monitor", "Start", "End", "Format", "Points"};
    for (int i = 0; i < 5; ++i) {
        request.Params.push_back(std::string(names[i]) + "=" + std::string(lines[i]));
    }
    CheckQuery(request, monitors, lines[3]);
    return 0;
}
