// Fuzz target for the data-service document ({"Data":[...]}): a text that is
// no document adds no pair; the pairs a document yields (all of them, or those
// before a value of the wrong kind) serialise to a document that parses back
// to the same pairs and serialises to the same text.
#include <cstdint>
#include <string>

#include "formats/json.h"
#include "fuzz/fuzz_check.h"
#include "monitor/data_pairs.h"
#include "os/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hox::TDataPairList pairs;
    try {
        if (!pairs.FromJson(hox::fuzz::AsText(data, size))) {
            HOX_REQUIRE(pairs.Count() == 0);
        }
    } catch (const hox::EJsonTypeError&) {
        // The pairs before the failing element stay.
    }

    const std::string document = pairs.ToJson();
    hox::TDataPairList reparsed;
    HOX_REQUIRE(reparsed.FromJson(document));
    HOX_REQUIRE(reparsed.Count() == pairs.Count());
    for (int i = 0; i < pairs.Count(); ++i) {
        HOX_REQUIRE(reparsed.Items(i)->MIndex() == pairs.Items(i)->MIndex());
        // Values travel with 15 significant digits.
        HOX_REQUIRE(hox::JsonNumber(reparsed.Items(i)->Value()) ==
                    hox::JsonNumber(pairs.Items(i)->Value()));
    }
    HOX_REQUIRE(reparsed.ToJson() == document);
    return 0;
}
