// The parameters of history answers (/api/history): the monitors, the time
// range, the format and the number of points, checked and turned into a
// query, or the one-line reason naming the parameter that is wrong. Pure
// functions of their inputs and the clock; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datetime.h"

namespace hox {

class TMonitorList;
struct THttpRequestInfo;

// A range of every sample longer than this is refused: such an answer
// streams every sample of every day file of it, some ten megabytes of JSON
// per monitor and month.
inline constexpr int kMaxHistoryDays = 400;
// A reduced answer (Points) reads the day indexes, and raw samples only at
// the buckets' edges; its range may span a century.
inline constexpr int kMaxReducedHistoryDays = 36525;
// A CSV holds a day of every column at once.
inline constexpr int kMaxHistorySeries = 100;
// A chart is a few thousand pixels wide; more buckets only cost memory.
inline constexpr int kMaxHistoryPoints = 10000;
// A reduced CSV holds the buckets of every column at once.
inline constexpr int64_t kMaxHistoryCsvCells = 200000;

enum class THistoryFormat { Json, Csv };

// One asked-for monitor as the answer names it.
struct THistorySeries {
    int32_t MIndex = 0;
    std::string Name;              // "Unbekannt" for a monitor not in the list
    std::string Unit;              // "°", "%", "U/Min" or empty
    std::optional<double> Factor;  // none for a monitor not in the list
};

struct THistoryQuery {
    std::vector<THistorySeries> Series;
    TDateTime Start = 0.0;  // local times; both ends belong to the range
    TDateTime End = 0.0;
    THistoryFormat Format = THistoryFormat::Json;
    int Points = 0;  // 0: every sample; else at most this many buckets per series
};

// A point in time for Start (isEnd false) or End. Accepted: empty and
// "today" (the whole of today); ISO 8601 dates and date-times, local or with
// "Z" or an offset (a blank in place of the "+" of an unencoded URL is taken
// for it), years 0001 to 9999; and everything the graph pictures accept,
// except a "+" or "-" followed by no 32-bit integer, which they take for now.
// A date alone as End means the end of that day, as do End "yesterday",
// "lastweek" and "lastmonth", which here include the last second of their day.
bool ParseHistoryTime(std::string_view text, bool isEnd, TDateTime& out, const TClock& clock = Now);

// The query of a request, or the reason it is refused, which begins with
// "Wrong Param " and the parameter's name.
struct THistoryQueryResult {
    std::optional<THistoryQuery> Query;
    std::string Error;
};
THistoryQueryResult ParseHistoryQuery(const THttpRequestInfo& request, const TMonitorList& monitors,
                                      const TClock& clock = Now);

}  // namespace hox
