// Fuzz target for "settings.dat": whatever the file holds, the settings it
// loads (wholly, or up to the field that failed) save to a version 3 record
// that loads back whole, to the same settings.
#include <cstdint>
#include <string>

#include "config/settings.h"
#include "fuzz/fuzz_check.h"
#include "os/errors.h"
#include "os/stream.h"

namespace {

std::string Saved(const hox::TSettings& settings) {
    hox::TMemoryStream record;
    settings.SaveToStream(record);
    return record.TakeBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hox::TSettings settings;
    hox::TMemoryStream file{std::string(hox::fuzz::AsText(data, size))};
    try {
        settings.LoadFromStream(file);
    } catch (const hox::EError&) {
        // A file cut short or with an impossible count: what was read stays.
    }

    const std::string saved = Saved(settings);
    hox::TSettings reloaded;
    hox::TMemoryStream record(saved);
    HOX_REQUIRE(reloaded.LoadFromStream(record) == hox::TSettings::kFileVersion);
    HOX_REQUIRE(record.Remaining() == 0);
    HOX_REQUIRE(Saved(reloaded) == saved);
    HOX_REQUIRE(reloaded.Comport() == settings.Comport());
    HOX_REQUIRE(reloaded.WebserverUNC() == settings.WebserverUNC());
    HOX_REQUIRE(reloaded.LastComStr() == settings.LastComStr());
    HOX_REQUIRE(reloaded.PathToPHP() == settings.PathToPHP());
    HOX_REQUIRE(reloaded.LoggedMonitors() == settings.LoggedMonitors());
    HOX_REQUIRE(reloaded.WebServerPort() == settings.WebServerPort());
    HOX_REQUIRE(reloaded.Baudrate() == settings.Baudrate());
    return 0;
}
