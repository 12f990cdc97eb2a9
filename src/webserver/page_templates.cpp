#include "webserver/page_templates.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "formats/regional.h"
#include "formats/text.h"
#include "monitor/monitor_list.h"
#include "monitor/state_text.h"

namespace hox {

namespace {

constexpr std::string_view kTagStart = "#[Monitor";
constexpr std::string_view kTagEnd = "]#";

// The integer part of a product, truncated toward zero; nothing for NaN and
// the infinities, which have none.
std::optional<std::string> IntegerPart(double product) {
    if (!std::isfinite(product)) {
        return std::nullopt;
    }
    // Adding 0.0 turns the -0.0 of a small negative product into 0.
    const double whole = std::trunc(product) + 0.0;
    char buffer[400];  // the largest double has 309 integer digits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

std::optional<std::string> ValueText(const TMonitor& monitor) {
    const double value = monitor.Value();
    const double product = value * monitor.Factor();
    const char separator = Regional().DecimalSeparator;
    switch (monitor.Unit()) {
        case TUnit::Unknown:
            return FloatToStrGeneral(value, separator);
        case TUnit::Degree:
        case TUnit::Switch:
            return FormatFixed2(product, separator);
        case TUnit::Percent:
        case TUnit::Speed:
            return IntegerPart(product);
        case TUnit::BufferPump:
        case TUnit::Pump:
        case TUnit::Door:
            return StateText(monitor.Unit(), product);
    }
    return std::nullopt;  // unit bytes past Door have no rendering
}

// The text between the first `open` of tag and the first `close` after it
// (empty when none follows), or nothing when tag holds no `open`.
std::optional<std::string_view> Enclosed(std::string_view tag, char open, char close) {
    const size_t from = tag.find(open);
    if (from == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t to = tag.find(close, from + 1);
    if (to == std::string_view::npos) {
        return std::string_view();
    }
    return tag.substr(from + 1, to - from - 1);
}

// The replacement of one whole placeholder, "#[Monitor" through "]#".
std::optional<std::string> RenderTag(std::string_view tag, const TMonitorList& monitors) {
    const std::optional<std::string_view> number = Enclosed(tag, '(', ')');
    int index = 0;
    if (!number || !TryStrToInt(*number, index)) {
        return std::nullopt;
    }
    const TMonitor* monitor = monitors.MonitorByIndex(index);
    if (monitor == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string_view> field = Enclosed(tag, '<', '>');
    if (!field) {
        return std::nullopt;
    }
    const std::string name = LowerCase(*field);
    if (name == "einheit") {
        if (monitor->Unit() > TUnit::Door) {
            return std::nullopt;
        }
        return UnitText(monitor->Unit());
    }
    if (name == "faktor") {
        return FormatFixed2(monitor->Factor(), Regional().DecimalSeparator);
    }
    if (name == "name") {
        return monitor->Name();
    }
    if (name == "index") {
        return std::to_string(monitor->MIndex());
    }
    if (name == "abonement") {
        return "0";
    }
    return ValueText(*monitor);
}

struct TPlaceholder {
    size_t Begin;  // the "#" of "#[Monitor"
    size_t End;    // one past its "]#"
};

std::optional<TPlaceholder> FindPlaceholder(std::string_view text, size_t from) {
    const size_t begin = text.find(kTagStart, from);
    if (begin == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t close = text.find(kTagEnd, begin + kTagStart.size());
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return TPlaceholder{begin, close + kTagEnd.size()};
}

}  // namespace

std::optional<std::string> ReplaceMonitorTag(std::string_view text, const TMonitorList& monitors) {
    const std::optional<TPlaceholder> tag = FindPlaceholder(text, 0);
    if (!tag) {
        return std::nullopt;
    }
    std::optional<std::string> rendered =
        RenderTag(text.substr(tag->Begin, tag->End - tag->Begin), monitors);
    if (!rendered) {
        return std::nullopt;
    }
    std::string result;
    result.reserve(text.size() - (tag->End - tag->Begin) + rendered->size());
    result.append(text.substr(0, tag->Begin));
    result += *rendered;
    result.append(text.substr(tag->End));
    return result;
}

// Replacing the first placeholder and searching again from the start, as
// ReplaceMonitorTag's definition reads, would copy and rescan the page once
// per placeholder. Instead the output grows at its end and the search goes on
// behind each replacement. That gives the same text because nothing before a
// replacement can begin a placeholder, except the last few characters before
// it together with the rendered text or what follows it: only then (rare, a
// rendered text holding "#[Monitor") is the rest put back into the input.
// Such a new beginning needs a "#" in the rendered text or just before it; a
// page of values has none there, and is filled without a copy of its input.
std::string ExpandMonitorTags(std::string_view text, const TMonitorList& monitors) {
    const size_t overlap = kTagStart.size() - 1;
    std::string rebuilt;            // the input once a nested placeholder rebuilt it
    std::string_view input = text;  // text, or rebuilt
    std::string out;                // input[0 .. pos) expanded; begins no placeholder
    size_t pos = 0;
    int nestedSteps = 0;
    for (;;) {
        const std::optional<TPlaceholder> tag = FindPlaceholder(input, pos);
        if (!tag) {
            break;
        }
        std::optional<std::string> rendered =
            RenderTag(input.substr(tag->Begin, tag->End - tag->Begin), monitors);
        if (!rendered) {
            break;
        }
        if (out.empty()) {
            out.reserve(input.size() + input.size() / 8);
        }
        out.append(input, pos, tag->Begin - pos);
        pos = tag->End;

        const size_t back = std::min(out.size(), overlap);
        const std::string_view before = std::string_view(out).substr(out.size() - back);
        if (rendered->find('#') == std::string::npos &&
            before.find('#') == std::string_view::npos) {
            out += *rendered;
            continue;
        }
        std::string window(before);
        window += *rendered;
        window.append(input.substr(pos, overlap));
        const size_t again = window.find(kTagStart);
        out += *rendered;
        if (again == std::string::npos || again >= back + rendered->size()) {
            continue;
        }
        if (++nestedSteps > kMaxNestedPlaceholderSteps) {
            break;
        }
        const size_t restart = out.size() - rendered->size() - back + again;
        std::string rest = out.substr(restart);
        rest.append(input.substr(pos));
        rebuilt = std::move(rest);
        input = rebuilt;
        out.resize(restart);
        pos = 0;
    }
    if (pos == 0 && out.empty()) {
        return std::string(input);
    }
    out.append(input, pos);
    return out;
}

}  // namespace hox
