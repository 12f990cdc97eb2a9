/*
 * Implements the owning pair list: checked access by position, appending, reading and writing the
 * {"Data":[...]} document, lookup by number and copying another list.
 */
#include "monitor/data_pairs.h"

#include <optional>
#include <stdexcept>

#include "formats/json.h"
#include "os/errors.h"

namespace hox {

TDataPair* TDataPairList::Items(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= FItems.size()) {
        throw ERangeError(ListIndexError(i, FItems.size()));
    }
    return FItems[i].get();
}

TDataPair* TDataPairList::Add(std::unique_ptr<TDataPair> pair) {
    // Refusing null keeps the list free of null entries, which the other methods dereference
    // without checking.
    if (!pair) {
        throw std::invalid_argument("TDataPairList::Add: no pair");
    }
    FItems.push_back(std::move(pair));
    return FItems.back().get();
}

// Pairs are appended to those already held; nothing is cleared first.
bool TDataPairList::FromJson(std::string_view jsonStr) {
    std::optional<TJsonValue> doc = ParseJson(jsonStr);
    if (!doc) {
        return false;
    }
    const TJsonValue* data = JsonMember(*doc, "Data");
    if (data == nullptr) {
        return false;
    }
    JsonRequireArray(*data, "Data");
    for (const TJsonValue& element : *data) {
        JsonRequireObject(element, "pair");
        auto pair = std::make_unique<TDataPair>();
        // A missing "Index" or "Wert" leaves the pair at number 0 or value 0.0, and the pair is
        // added all the same.
        if (const TJsonValue* v = JsonMember(element, "Index")) {
            pair->SetMIndex(JsonAsInt32(*v, "Index"));
        }
        if (const TJsonValue* v = JsonMember(element, "Wert")) {
            pair->SetValue(JsonAsDouble(*v, "Wert"));
        }
        Add(std::move(pair));
    }
    return true;
}

std::string TDataPairList::ToJson() const {
    TJsonValue data = TJsonValue::array();
    for (const auto& p : FItems) {
        TJsonValue o = TJsonValue::object();
        o["Index"] = p->MIndex();
        o["Wert"] = p->Value();
        data.push_back(std::move(o));
    }
    TJsonValue doc = TJsonValue::object();
    doc["Data"] = std::move(data);
    return JsonCompact(doc);
}

// A linear scan in list order, so with duplicate numbers the earlier pair wins.
TDataPair* TDataPairList::PairOfIndex(int32_t value) const {
    for (const auto& p : FItems) {
        if (p->MIndex() == value) {
            return p.get();
        }
    }
    return nullptr;
}

void TDataPairList::Assign(const TDataPairList* source) {
    // Without the self check, Clear would empty the source before its pairs were copied.
    if (source == nullptr || source == this) {
        return;
    }
    Clear();
    FItems.reserve(source->FItems.size());
    for (const auto& p : source->FItems) {
        Add(std::make_unique<TDataPair>(*p));
    }
}

}  // namespace hox
