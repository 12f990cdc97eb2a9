/*
 * Implements monitors and their list: the table from number to monitor, the catalogue file read
 * and written in Windows-1252, copying and the JSON view with current values. Each setter of a
 * monitor reports through Changed to its owning list, which moves Version on. A changed number
 * also marks the table stale, and MonitorByIndex rebuilds it at the next lookup under a mutex.
 */
#include "monitor/monitor_list.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "formats/json.h"
#include "formats/text.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox {

namespace {

// Names of the file may be stored with their JSON quotes still on: "\"Kessel\"".
std::string RemoveQuotes(std::string s) {
    // Only a leading quote starts the removal: "\"Kessel" loses its one quote, while "Kessel\""
    // comes back unchanged.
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
    // Breaks inside JSON strings vanish as well, so a name split over two lines is joined.
    std::erase_if(bytes, [](char c) { return c == '\r' || c == '\n'; });
    return bytes;
}

TJsonValue DefinitionJson(const TMonitor& m) {
    TJsonValue o = TJsonValue::object();
    o["Index"] = m.MIndex();
    o["Name"] = m.Name();
    o["Faktor"] = m.Factor();
    // Stored as its byte value, so unit bytes past Door are written back as the same numbers.
    o["Einheit"] = static_cast<int32_t>(m.Unit());
    return o;
}

}  // namespace

const char* UnitText(TUnit unit) {
    switch (unit) {
        case TUnit::Degree:
            return "\u00B0";
        case TUnit::Percent:
            return "%";
        case TUnit::Speed:
            return "U/Min";
        default:
            return "";
    }
}

void TMonitor::SetMIndex(int32_t value) {
    // Only a real change of number marks the table stale; Changed still runs every time.
    if (value != FMIndex && FList != nullptr) {
        FList->IndexChanged();
    }
    FMIndex = value;
    Changed();
}

void TMonitor::Changed() {
    if (FList != nullptr) {
        FList->Changed();
    }
}

void TMonitor::Assign(const TMonitor* source) {
    if (source == nullptr || source == this) {
        return;
    }
    // Number and value go through their setters, so the owning list hears of them; FList is not
    // copied, so the copy stays with its own list.
    SetMIndex(source->FMIndex);
    FName = source->FName;
    FUnit = source->FUnit;
    FFactor = source->FFactor;
    SetValue(source->Value());
    FSubscribed = source->FSubscribed;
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
    TMonitor* added = monitor.get();
    FItems.push_back(std::move(monitor));
    // Setting FList here, after the setters ran while it was null, lets later changes reach this
    // list without stale marks during building.
    added->FList = this;
    // Appended last, it is the first of its number only when none came before.
    if (FIndexValid.load(std::memory_order_relaxed)) {
        // try_emplace keeps an existing entry, so an earlier monitor of that number stays first; a
        // stale table is left for the next lookup to rebuild.
        FByIndex.try_emplace(added->MIndex(), added);
    }
    Changed();
    return added;
}

void TMonitorList::Clear() {
    // Destroys the monitors, so every pointer handed out earlier is invalid; an empty table is
    // valid for an empty list.
    FItems.clear();
    FByIndex.clear();
    FIndexValid.store(true, std::memory_order_relaxed);
    Changed();
}

bool TMonitorList::LoadFromJsonFile(const std::string& filename) {
    if (!FileExists(filename)) {
        return true;
    }
    // Cleared before parsing: text that is not JSON leaves an empty list and returns false.
    Clear();
    std::optional<TJsonValue> doc = ParseJson(AnsiToUtf8(JoinLines(ReadFileBytes(filename))));
    if (!doc) {
        return false;
    }
    const TJsonValue* sh = JsonMember(*doc, "SH");
    if (sh == nullptr) {
        // A document without "SH" leaves the list empty and counts as success.
        return true;
    }
    JsonRequireArray(*sh, "SH");
    // Checked before any monitor is built, so the list stays empty on this error.
    if (sh->size() > kMaxMonitors) {
        throw ERangeError(std::to_string(sh->size()) + " monitors, more than the " +
                          std::to_string(kMaxMonitors) + " a list may hold");
    }
    FItems.reserve(sh->size());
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
            monitor->SetFactor(JsonAsDouble(*v, "Faktor"));
        }
        if (const TJsonValue* v = JsonMember(element, "Einheit")) {
            // Only the low byte is kept: 257 is Degree, -1 is 255.
            monitor->SetUnit(static_cast<TUnit>(JsonAsInt32(*v, "Einheit") & 0xFF));
        }
        Add(std::move(monitor));
    }
    return true;
}

void TMonitorList::SaveToJsonFile(const std::string& filename) const {
    TJsonValue sh = TJsonValue::array();
    for (const auto& m : FItems) {
        sh.push_back(DefinitionJson(*m));
    }
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = std::move(sh);
    // Replaced in one step, so that a power cut cannot leave half a catalogue.
    ReplaceFileBytes(filename, Utf8ToAnsi(JsonIndented(doc) + "\r\n"));
}

TMonitor* TMonitorList::MonitorByIndex(int32_t index) const {
    // Double-checked: the acquire load pairs with the release store below, so a thread that sees
    // the table valid also sees its contents; the second check under the lock stops a second
    // rebuild. Monitors numbered 5, 3, 5 map 5 to the first and 3 to the second.
    if (!FIndexValid.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(FIndexLock);
        if (!FIndexValid.load(std::memory_order_relaxed)) {
            FByIndex.clear();
            for (const auto& m : FItems) {
                FByIndex.try_emplace(m->MIndex(), m.get());
            }
            FIndexValid.store(true, std::memory_order_release);
        }
    }
    const auto found = FByIndex.find(index);
    return found == FByIndex.end() ? nullptr : found->second;
}

int32_t TMonitorList::SubscribedCount() const {
    // Counted afresh on each call by walking all monitors.
    return static_cast<int32_t>(
        std::count_if(FItems.begin(), FItems.end(), [](const auto& m) { return m->Subscribed(); }));
}

void TMonitorList::Assign(const TMonitorList* source) {
    if (source == nullptr || source == this) {
        return;
    }
    Clear();
    FItems.reserve(source->FItems.size());
    // Clear left the table valid, so each Add inserts into it; reserving avoids rehashing along
    // the way.
    FByIndex.reserve(source->FItems.size());
    for (const auto& m : source->FItems) {
        auto copy = std::make_unique<TMonitor>();
        copy->Assign(m.get());
        Add(std::move(copy));
    }
}

std::string TMonitorList::ToJson() const {
    TJsonValue sh = TJsonValue::array();
    for (const auto& m : FItems) {
        TJsonValue o = DefinitionJson(*m);
        // One read, so that "Wert" and "Realwert" agree while the intake writes.
        const double value = m->Value();
        o["Wert"] = value;
        // A stored 125 with Faktor 0.1 gives Wert 125 and Realwert 12.5.
        o["Realwert"] = value * m->Factor();
        sh.push_back(std::move(o));
    }
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = std::move(sh);
    return JsonIndented(doc);
}

}  // namespace hox
