// Fuzz target for the "#[Monitor(<number>)<field>]#" placeholders: the
// expansion of a page gives the same text as its definition, replacing the
// first placeholder again and again until one cannot be resolved, whenever
// that ends within the nesting limit. The input is the page, optionally
// followed by NUL-separated names for the first monitors; the monitors cover
// every unit, and some names hold pieces of placeholders.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "monitor/monitor_list.h"
#include "webserver/page_templates.h"

namespace {

struct TMonitorSeed {
    int32_t Index;
    uint8_t Unit;
    double Factor;
    double Value;
    const char* Name;
};

constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr TMonitorSeed kMonitors[] = {
    {1, 0, 1.0, 20.5, "Kessel"},
    {2, 1, 0.1, 655.3, "#[Monitor(1)<name>]#"},
    {3, 2, 1.0, 99.9, "#[Monitor(3)<name>]#"},
    {4, 3, -1.0, 1.0, "#[Moni"},
    {5, 4, 1.0, 61.0, "tor(1)<wert>]#"},
    {6, 5, 1e300, 1e300, "]#"},
    {7, 6, 1e-300, 1e300, "#[Monitor(7"},
    {8, 7, 1.0, 1.0,
     "\xC3\x9C"
     "ber"},
    {9, 8, 1.0, 1.0, "no unit"},
    {-1, 1, 1.0, -0.004, "#[Monitor(-1)<wert>]##[Monitor(-1)<name>]#"},
    {255, 255, 0.0, kInf, ")<einheit>]#"},
    {10, 0, 1.0, std::numeric_limits<double>::quiet_NaN(), "#"},
};

// The definition: the first placeholder replaced until that fails; nothing
// when that takes more steps or grows larger than the expansion may.
std::optional<std::string> ExpandByDefinition(std::string text, const hox::TMonitorList& monitors) {
    for (int step = 0; step <= hox::kMaxNestedPlaceholderSteps; ++step) {
        if (text.find("#[") == std::string::npos) {
            return text;
        }
        std::optional<std::string> next = hox::ReplaceMonitorTag(text, monitors);
        if (!next) {
            return text;
        }
        if (next->size() > (1 << 16)) {
            return std::nullopt;
        }
        text = std::move(*next);
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = hox::fuzz::AsText(data, size);
    const std::string_view page = input.substr(0, input.find('\0'));
    input.remove_prefix(std::min(input.size(), page.size() + 1));

    hox::TMonitorList monitors;
    for (const TMonitorSeed& seed : kMonitors) {
        hox::TMonitor* monitor = monitors.Add(std::make_unique<hox::TMonitor>());
        monitor->SetMIndex(seed.Index);
        monitor->SetUnit(static_cast<hox::TUnit>(seed.Unit));
        monitor->SetFactor(seed.Factor);
        monitor->SetValue(seed.Value);
        monitor->SetName(seed.Name);
    }
    for (int i = 0; i < monitors.Count() && !input.empty(); ++i) {
        const std::string_view name = input.substr(0, input.find('\0'));
        monitors.Items(i)->SetName(std::string(name));
        input.remove_prefix(std::min(input.size(), name.size() + 1));
    }

    const std::string expanded = hox::ExpandMonitorTags(std::string(page), monitors);
    if (page.find("#[Monitor") == std::string_view::npos) {
        HOX_REQUIRE(expanded == page);
    }
    if (const std::optional<std::string> defined =
            ExpandByDefinition(std::string(page), monitors)) {
        HOX_REQUIRE(expanded == *defined);
    }
    return 0;
}
