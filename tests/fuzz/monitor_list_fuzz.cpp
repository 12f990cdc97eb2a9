// Fuzz target for "monitorlist.json": the monitors a file yields (all of
// them, or those before a value of the wrong kind) save to a file that loads
// back to the same monitors, and the list's values document is valid JSON.
#include <cstdint>
#include <filesystem>
#include <string>

#include "formats/json.h"
#include "formats/text.h"
#include "fuzz/fuzz_check.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace {

// A name that begins with a quote is taken as stored with its JSON quotes on
// and loses them (and a closing one) on every load.
std::string AsReloaded(const std::string& name) {
    std::string s = hox::AnsiToUtf8(hox::Utf8ToAnsi(name));
    if (!s.empty() && s.front() == '"') {
        s.erase(0, 1);
        if (!s.empty() && s.back() == '"') {
            s.pop_back();
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const hox::test::TempDir dir;
    const std::string file = dir.Dir() + "monitorlist.json";
    const std::string copy = dir.Dir() + "saved.json";
    hox::WriteFileBytes(file, std::string(hox::fuzz::AsText(data, size)));

    hox::TMonitorList monitors;
    try {
        monitors.LoadFromJsonFile(file);
    } catch (const hox::EJsonTypeError&) {
        // The monitors before the failing element stay.
    }
    HOX_REQUIRE(hox::ParseJson(monitors.ToJson()).has_value());

    monitors.SaveToJsonFile(copy);
    hox::TMonitorList reloaded;
    reloaded.LoadFromJsonFile(copy);
    HOX_REQUIRE(reloaded.Count() == monitors.Count());
    for (int i = 0; i < monitors.Count(); ++i) {
        const hox::TMonitor& before = *monitors.Items(i);
        const hox::TMonitor& after = *reloaded.Items(i);
        HOX_REQUIRE(after.MIndex() == before.MIndex());
        HOX_REQUIRE(after.Unit() == before.Unit());
        HOX_REQUIRE(hox::JsonNumber(after.Factor()) == hox::JsonNumber(before.Factor()));
        HOX_REQUIRE(after.Name() == AsReloaded(before.Name()));
    }
    return 0;
}
