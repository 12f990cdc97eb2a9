/*
 * Checks the parameters of a history request and turns them into a THistoryQuery or a one-line
 * refusal. ParseHistoryQuery reads Monitor, Start, End, Format and Points in that order and
 * returns at the first that fails, so a refusal names exactly one parameter. Each time goes
 * through ParseHistoryTime, which tries today, then ISO 8601 through ParseIsoTime, then the graph
 * pictures' forms. The clock is passed in, so relative times depend on it alone.
 */
#include "webserver/history_params.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "formats/local_time.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "http/http_protocol.h"
#include "monitor/monitor_list.h"
#include "webserver/graph_params.h"
#include "webserver/monitor_param.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

// One millisecond in TDateTime units, which are days; the end of a day is one millisecond before
// the next midnight.
constexpr TDateTime kOneMs = 1.0 / kMSecsPerDay;
// Unix milliseconds of 0001-01-02 and 9999-12-31, both 00:00 UTC.
constexpr int64_t kFirstInstantMs = -62135510400000;
constexpr int64_t kLastDayMs = 253402214400000;

// Reads `count` digits at text[at]; -1 when they are not all digits.
int Digits(std::string_view text, size_t at, size_t count) {
    // Checking the length first keeps substr and the callers' later index reads within the text;
    // every call reads two or four digits, so the value cannot overflow.
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (char ch : text.substr(at, count)) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) {
            return -1;
        }
        value = value * 10 + (ch - '0');
    }
    return value;
}

// ISO 8601: YYYY-MM-DD, then optionally T (or a blank) and hh:mm, :ss and a
// fraction of a second, then optionally Z or an offset +hh:mm, +hhmm, +hh.
// dateOnly tells whether no time was given.
bool ParseIsoTime(std::string_view text, TDateTime& out, bool& dateOnly) {
    // The three reads succeed only on at least ten characters, which also makes text[4] and
    // text[7] safe to read; TryEncodeDate decides whether the date exists.
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    TDateTime date = 0.0;
    if (year < 0 || month < 0 || day < 0 || text[4] != '-' || text[7] != '-' ||
        !TryEncodeDate(year, month, day, date)) {
        return false;
    }
    dateOnly = text.size() == 10;
    if (dateOnly) {
        out = date;
        return true;
    }
    if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') {
        return false;
    }
    size_t at = 11;
    // hh:mm needs sixteen characters in all; Digits gives -1 on shorter text, and the
    // short-circuit reads text[13] only when both reads succeeded.
    const int hour = Digits(text, at, 2);
    const int minute = Digits(text, at + 3, 2);
    if (hour < 0 || minute < 0 || text[at + 2] != ':') {
        return false;
    }
    at += 5;
    int second = 0;
    int millisecond = 0;
    if (at < text.size() && text[at] == ':') {
        second = Digits(text, at + 1, 2);
        if (second < 0) {
            return false;
        }
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            size_t end = at + 1;
            double fraction = 0.0;
            double scale = 0.1;
            // Any number of digits is taken but only milliseconds are kept: ".1234" gives 0.1234
            // and 123 ms, while ".9996" rounds to 1000 and is held at 999, so it never spills into
            // the next second.
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                fraction += scale * (text[end] - '0');
                scale /= 10;
                ++end;
            }
            if (end == at + 1) {
                return false;
            }
            millisecond = std::min(999, static_cast<int>(std::lround(fraction * 1000)));
            at = end;
        }
    }
    TDateTime time = 0.0;
    if (!TryEncodeTime(hour, minute, second, millisecond, time)) {
        return false;
    }
    const TDateTime local = date + time;
    if (at == text.size()) {
        out = local;
        return true;
    }
    int offsetMinutes = 0;
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        offsetMinutes = 0;
    } else if (zone[0] == '+' || zone[0] == '-' || zone[0] == ' ') {
        const int hours = Digits(zone, 1, 2);
        int minutes = 0;
        if (zone.size() == 6 && zone[3] == ':') {
            minutes = Digits(zone, 4, 2);
        } else if (zone.size() == 5) {
            minutes = Digits(zone, 3, 2);
        } else if (zone.size() != 3) {
            return false;
        }
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
            return false;
        }
        offsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    } else {
        return false;
    }
    // The text names an instant: the time written less its offset is UTC.
    // Its local time must fall in years 1 to 9999 as well; a local time lies
    // less than a day from UTC, so an instant on the first or last day of
    // that calendar is refused (a local time there is not).
    const int64_t asUtc = AsUtcMs(local);
    // For "2026-12-01T06:00:00+01:00" the offset is +60 minutes, so 06:00 read as UTC less 3600000
    // ms is the instant 05:00 UTC, which UnixMsToLocal then turns into local time.
    const int64_t instant = asUtc - int64_t{offsetMinutes} * 60000;
    if (instant < kFirstInstantMs || instant >= kLastDayMs) {
        return false;
    }
    out = UnixMsToLocal(instant);
    return true;
}

std::string WrongParam(std::string_view name, const std::string& why) {
    return "Wrong Param " + std::string(name) + ": " + why;
}

// A parameter's text as a refusal quotes it: on one line and short.
std::string Quoted(std::string_view text) {
    // Control characters become '?', so a refusal stays on one line; a text of 50 characters shows
    // its first 40 followed by "...".
    constexpr size_t kMaxShown = 40;
    std::string shown = "\"";
    for (char ch : text.substr(0, kMaxShown)) {
        shown += static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f ? '?' : ch;
    }
    return shown + (text.size() > kMaxShown ? "...\"" : "\"");
}

}  // namespace

bool ParseHistoryTime(std::string_view text, bool isEnd, TDateTime& out, const TClock& clock) {
    // Keywords are matched in lower case, while the ISO parse and the graph parsers get the text
    // as given.
    const std::string lower = LowerCase(text);
    const TDateTime endOfDay = 1.0 - kOneMs;
    // Empty or today covers the whole of today: 00:00:00.000 as Start, 23:59:59.999 as End.
    if (lower.empty() || lower == "today") {
        const TDateTime today = DateOf(clock());
        out = isEnd ? today + endOfDay : today;
        return true;
    }
    bool dateOnly = false;
    TDateTime iso = 0.0;
    if (ParseIsoTime(text, iso, dateOnly)) {
        // A date alone as End is stretched to its last millisecond, so the whole day falls in the
        // range.
        out = isEnd && dateOnly ? iso + endOfDay : iso;
        return true;
    }
    // The graph pictures read a "+" or "-" without a count of steps, or with
    // one too large for an integer, as now; data for a range nobody asked
    // for must not pass for an answer.
    int steps = 0;
    // The text is not empty here, so text[0] exists. "+" alone or "+99999999999" fails TryStrToInt
    // and is refused, while "+5" goes on to the graph parsers.
    if ((text[0] == '+' || text[0] == '-') && !TryStrToInt(text.substr(1), steps)) {
        return false;
    }
    if (!isEnd) {
        return ParseStartParam(text, out, clock);
    }
    if (!ParseEndParam(text, out, clock)) {
        return false;
    }
    // These end at 23:59:59.000 for the pictures; a history answer must not
    // lose the samples of the day's last second.
    if (lower == "yesterday" || lower == "lastweek" || lower == "lastmonth") {
        out = DateOf(out) + endOfDay;
    }
    return true;
}

THistoryQueryResult ParseHistoryQuery(const THttpRequestInfo& request, const TMonitorList& monitors,
                                      const TClock& clock) {
    THistoryQueryResult result;
    THistoryQuery query;

    const std::string monitorText = GetParamValue(request, "Monitor");
    TMonitorSelection selection;
    if (!ParseMonitorParam(monitorText, selection, monitors)) {
        result.Error =
            WrongParam("Monitor", monitorText.empty() ? "missing (monitor numbers joined by \"-\")"
                                                      : Quoted(monitorText) + " names no monitor");
        return result;
    }
    if (selection.size() > static_cast<size_t>(kMaxHistorySeries)) {
        result.Error =
            WrongParam("Monitor", "more than " + std::to_string(kMaxHistorySeries) + " monitors");
        return result;
    }
    for (const TSelectedMonitor& selected : selection) {
        THistorySeries series;
        series.MIndex = selected.MIndex;
        series.Name = selected.Name;
        // A monitor not in the list keeps an empty Unit and no Factor, but still gets the name the
        // selection gives.
        if (const TMonitor* monitor = monitors.MonitorByIndex(series.MIndex)) {
            series.Unit = UnitText(monitor->Unit());
            series.Factor = monitor->Factor();
        }
        query.Series.push_back(std::move(series));
    }

    const std::string startText = GetParamValue(request, "Start");
    const std::string endText = GetParamValue(request, "End");
    const char* kTimeForms =
        " is no time (2026-12-01, 2026-12-01T06:00, 2026-12-01T06:00:00+01:00, today, "
        "yesterday, week, lastweek, month, lastmonth, now, +N, -N or a local date)";
    if (!ParseHistoryTime(startText, false, query.Start, clock)) {
        result.Error = WrongParam("Start", Quoted(startText) + kTimeForms);
        return result;
    }
    if (!ParseHistoryTime(endText, true, query.End, clock)) {
        result.Error = WrongParam("End", Quoted(endText) + kTimeForms);
        return result;
    }
    // Written as a negated comparison, this also refuses a pair where either value is NaN, since
    // every comparison with NaN is false.
    if (!(query.End >= query.Start)) {
        result.Error = WrongParam("End", "lies before Start");
        return result;
    }

    // Empty means JSON, the query's default.
    const std::string format = LowerCase(GetParamValue(request, "Format"));
    if (format == "csv") {
        query.Format = THistoryFormat::Csv;
    } else if (!format.empty() && format != "json") {
        result.Error = WrongParam("Format", Quoted(format) + " is neither json nor csv");
        return result;
    }

    const std::string pointsText = GetParamValue(request, "Points");
    if (!pointsText.empty()) {
        int points = 0;
        if (!TryStrToInt(pointsText, points) || points < 1 || points > kMaxHistoryPoints) {
            result.Error = WrongParam("Points", Quoted(pointsText) + " is no number from 1 to " +
                                                    std::to_string(kMaxHistoryPoints));
            return result;
        }
        // Counted in 64 bits; only CSV is limited, so 10000 Points for 30 monitors, 300000 cells,
        // is refused as CSV but allowed as JSON.
        const int64_t cells = int64_t{points} * static_cast<int64_t>(query.Series.size());
        if (query.Format == THistoryFormat::Csv && cells > kMaxHistoryCsvCells) {
            result.Error = WrongParam("Points", "at most " + std::to_string(kMaxHistoryCsvCells) +
                                                    " buckets in all for a CSV (Points times "
                                                    "the number of monitors)");
            return result;
        }
        query.Points = points;
    }
    // The span is a TDateTime difference, in days. Without Points, Start 2026-01-01 and End
    // 2027-02-04 as a date, stretched to 23:59:59.999, span about 399.99999 days and pass; a day
    // later fails.
    const int maxDays = query.Points > 0 ? kMaxReducedHistoryDays : kMaxHistoryDays;
    if (query.End - query.Start > maxDays) {
        result.Error =
            WrongParam("End", "more than " + std::to_string(maxDays) + " days after Start" +
                                  (query.Points > 0 ? "" : " without Points"));
        return result;
    }
    result.Query = std::move(query);
    return result;
}

}  // namespace hox
