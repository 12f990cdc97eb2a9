// Monitors, the monitor list with "monitorlist.json", and the data-service
// pair list with its JSON document.
#include "monitor/monitor_list.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/errors.h"
#include "platform/json.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace hox {

namespace {

// Names of the file may be stored with their JSON quotes still on: "\"Kessel\"".
std::string RemoveQuotes(std::string s) {
    if (s.empty() || s.front() != '"') {
        return s;
    }
    s.erase(0, 1);
    if (!s.empty() && s.back() == '"') {
        s.pop_back();
    }
    return s;
}

// The file's line breaks carry no meaning: lines are joined without separator.
std::string JoinLines(std::string bytes) {
    std::erase_if(bytes, [](char c) { return c == '\r' || c == '\n'; });
    return bytes;
}

TJsonValue DefinitionJson(const TMonitor& m) {
    TJsonValue o = TJsonValue::object();
    o["Index"] = m.MIndex();
    o["Name"] = m.Name();
    o["Faktor"] = m.Faktor();
    o["Einheit"] = static_cast<int32_t>(m.Einheit());
    return o;
}

std::string ListIndexError(int i, size_t count) {
    return "List index out of bounds (" + std::to_string(i) + "), count " + std::to_string(count);
}

}  // namespace

const char* EinheitText(TEinheit einheit) {
    switch (einheit) {
        case TEinheit::ehGrad:
            return "\u00B0";
        case TEinheit::ehProzent:
            return "%";
        case TEinheit::ehDrehzahl:
            return "U/Min";
        default:
            return "";
    }
}

void TMonitor::Assign(const TMonitor* Source) {
    if (Source == nullptr || Source == this) {
        return;
    }
    FMIndex = Source->FMIndex;
    FName = Source->FName;
    FEinheit = Source->FEinheit;
    FFaktor = Source->FFaktor;
    SetWert(Source->Wert());
    FAbonement = Source->FAbonement;
}

TMonitor* TMonitorList::Items(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= FItems.size()) {
        throw ERangeError(ListIndexError(i, FItems.size()));
    }
    return FItems[i].get();
}

TMonitor* TMonitorList::Add(std::unique_ptr<TMonitor> monitor) {
    if (!monitor) {
        throw std::invalid_argument("TMonitorList::Add: no monitor");
    }
    FItems.push_back(std::move(monitor));
    return FItems.back().get();
}

void TMonitorList::LoadFromJSONFile(const std::string& Filename) {
    if (!FileExists(Filename)) {
        return;
    }
    Clear();
    std::optional<TJsonValue> doc = ParseJson(AnsiToUtf8(JoinLines(ReadFileBytes(Filename))));
    if (!doc) {
        return;
    }
    const TJsonValue* sh = JsonMember(*doc, "SH");
    if (sh == nullptr) {
        return;
    }
    JsonRequireArray(*sh, "SH");
    for (const TJsonValue& element : *sh) {
        JsonRequireObject(element, "monitor");
        auto monitor = std::make_unique<TMonitor>();
        if (const TJsonValue* v = JsonMember(element, "Index")) {
            monitor->SetMIndex(JsonAsInt32(*v, "Index"));
        }
        if (const TJsonValue* v = JsonMember(element, "Name")) {
            monitor->SetName(RemoveQuotes(JsonAsText(*v)));
        }
        if (const TJsonValue* v = JsonMember(element, "Faktor")) {
            monitor->SetFaktor(JsonAsDouble(*v, "Faktor"));
        }
        if (const TJsonValue* v = JsonMember(element, "Einheit")) {
            // Only the low byte is kept: 257 is ehGrad, -1 is 255.
            monitor->SetEinheit(static_cast<TEinheit>(JsonAsInt32(*v, "Einheit") & 0xFF));
        }
        Add(std::move(monitor));
    }
}

void TMonitorList::SaveToJSONFile(const std::string& Filename) const {
    TJsonValue sh = TJsonValue::array();
    for (const auto& m : FItems) {
        sh.push_back(DefinitionJson(*m));
    }
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = std::move(sh);
    // Replaced in one step, so that a power cut cannot leave half a catalogue.
    ReplaceFileBytes(Filename, Utf8ToAnsi(JsonIndented(doc) + "\r\n"));
}

TMonitor* TMonitorList::MonitorByIndex(int32_t Index) const {
    for (const auto& m : FItems) {
        if (m->MIndex() == Index) {
            return m.get();
        }
    }
    return nullptr;
}

int32_t TMonitorList::AbonementCount() const {
    return static_cast<int32_t>(
        std::count_if(FItems.begin(), FItems.end(), [](const auto& m) { return m->Abonement(); }));
}

void TMonitorList::Assign(const TMonitorList* Source) {
    if (Source == nullptr || Source == this) {
        return;
    }
    Clear();
    FItems.reserve(Source->FItems.size());
    for (const auto& m : Source->FItems) {
        Add(std::make_unique<TMonitor>())->Assign(m.get());
    }
}

std::string TMonitorList::toJSON() const {
    TJsonValue sh = TJsonValue::array();
    for (const auto& m : FItems) {
        TJsonValue o = DefinitionJson(*m);
        // One read, so that Wert and Realwert agree while the intake writes.
        const double wert = m->Wert();
        o["Wert"] = wert;
        o["Realwert"] = wert * m->Faktor();
        sh.push_back(std::move(o));
    }
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = std::move(sh);
    return JsonIndented(doc);
}

void TMonitorList::DoIMMessage(const std::string& Msg) {
    if (FOnIMMessage) {
        FOnIMMessage(this, Msg);
    }
}

TKesselData* TKesselDataList::Items(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= FItems.size()) {
        throw ERangeError(ListIndexError(i, FItems.size()));
    }
    return FItems[i].get();
}

TKesselData* TKesselDataList::Add(std::unique_ptr<TKesselData> pair) {
    if (!pair) {
        throw std::invalid_argument("TKesselDataList::Add: no pair");
    }
    FItems.push_back(std::move(pair));
    return FItems.back().get();
}

void TKesselDataList::fromJSON(std::string_view JSONStr) {
    std::optional<TJsonValue> doc = ParseJson(JSONStr);
    if (!doc) {
        return;
    }
    const TJsonValue* data = JsonMember(*doc, "Data");
    if (data == nullptr) {
        return;
    }
    JsonRequireArray(*data, "Data");
    for (const TJsonValue& element : *data) {
        JsonRequireObject(element, "pair");
        auto pair = std::make_unique<TKesselData>();
        if (const TJsonValue* v = JsonMember(element, "Index")) {
            pair->SetMIndex(JsonAsInt32(*v, "Index"));
        }
        if (const TJsonValue* v = JsonMember(element, "Wert")) {
            pair->SetWert(JsonAsDouble(*v, "Wert"));
        }
        Add(std::move(pair));
    }
}

std::string TKesselDataList::toJSON() const {
    TJsonValue data = TJsonValue::array();
    for (const auto& p : FItems) {
        TJsonValue o = TJsonValue::object();
        o["Index"] = p->MIndex();
        o["Wert"] = p->Wert();
        data.push_back(std::move(o));
    }
    TJsonValue doc = TJsonValue::object();
    doc["Data"] = std::move(data);
    return JsonCompact(doc);
}

TKesselData* TKesselDataList::KesselDataOfIndex(int32_t value) const {
    for (const auto& p : FItems) {
        if (p->MIndex() == value) {
            return p.get();
        }
    }
    return nullptr;
}

void TKesselDataList::Assign(const TKesselDataList* Source) {
    if (Source == nullptr || Source == this) {
        return;
    }
    Clear();
    FItems.reserve(Source->FItems.size());
    for (const auto& p : Source->FItems) {
        Add(std::make_unique<TKesselData>(*p));
    }
}

}  // namespace hox
