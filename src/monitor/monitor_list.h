// The monitor data model: the monitors the system knows by number, with their
// latest values, and their catalogue "monitorlist.json". The folder also holds
// the (number, value) pairs the companion data service sends (data_pairs.h).
//
// Threads: a list is built and loaded by one thread before others see it.
// Afterwards only TMonitor::Value changes; it is atomic, so one thread may set
// values while others read the list. Everything else on a list (load, save,
// Assign, Add, Clear) needs the caller to own the list exclusively.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hox {

// How a monitor's value is shown. Stored in one byte; "monitorlist.json" may
// give any byte value, so values past Door occur and mean "no unit".
enum class TUnit : uint8_t {
    Unknown = 0,
    Degree = 1,
    Percent = 2,
    Switch = 3,
    BufferPump = 4,
    Pump = 5,
    Speed = 6,
    Door = 7,
};

// The unit text shown after a value: "°", "%", "U/Min", otherwise empty (UTF-8).
const char* UnitText(TUnit unit);

class TMonitorList;

// One monitored boiler value. Value is written by the value intake while
// request threads read it: it is stored as one indivisible 64-bit unit.
class TMonitor {
  public:
    TMonitor() = default;
    TMonitor(const TMonitor&) = delete;
    TMonitor& operator=(const TMonitor&) = delete;

    int32_t MIndex() const { return FMIndex; }
    const std::string& Name() const { return FName; }
    TUnit Unit() const { return FUnit; }
    double Factor() const { return FFactor; }
    double Value() const { return FValue.load(std::memory_order_relaxed); }
    bool Subscribed() const { return FSubscribed; }

    // Changing the number of a monitor in a list is a change of the list.
    void SetMIndex(int32_t value);
    // Each change moves its list's Version on.
    void SetName(std::string value) {
        FName = std::move(value);
        Changed();
    }
    void SetUnit(TUnit value) {
        FUnit = value;
        Changed();
    }
    void SetFactor(double value) {
        FFactor = value;
        Changed();
    }
    void SetValue(double value) {
        FValue.store(value, std::memory_order_relaxed);
        Changed();
    }
    void SetSubscribed(bool value) {
        FSubscribed = value;
        Changed();
    }

    // Copies all six fields; a null Source changes nothing.
    void Assign(const TMonitor* source);

  private:
    friend class TMonitorList;

    void Changed();

    TUnit FUnit = TUnit::Unknown;
    std::string FName;  // UTF-8
    double FFactor = 0.0;
    int32_t FMIndex = 0;  // the monitor's number, not its position in the list
    bool FSubscribed = false;
    std::atomic<double> FValue{0.0};  // as received, before FFactor
    TMonitorList* FList = nullptr;    // the list that owns it and indexes FMIndex
};

// The most monitors a list takes from "monitorlist.json". The logging keeps
// every monitor's samples of the day in memory, some 200 KiB each by
// midnight, and writes one day file per monitor at every poll: 100,000
// already need about 20 GiB, and a larger list could not be loaded, logged
// or let go of in the time a stop may take.
constexpr size_t kMaxMonitors = 100000;

// The ordered list of monitors, owning them. Several monitors may share one
// MIndex; lookups find the first. Pointers it hands out stay valid until the
// list is cleared, reloaded, assigned or destroyed.
class TMonitorList {
  public:
    TMonitorList() = default;
    TMonitorList(const TMonitorList&) = delete;
    TMonitorList& operator=(const TMonitorList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    TMonitor* Items(int i) const;
    TMonitor* Add(std::unique_ptr<TMonitor> monitor);
    void Clear();

    // Replaces the contents with the monitors of a Windows-1252 JSON file. A
    // missing file changes nothing and text that is not JSON leaves the list
    // empty, returning false; a wrong value kind throws EJsonTypeError,
    // keeping the monitors read before the failing element; more than
    // kMaxMonitors throw ERangeError, leaving the list empty; a read failure
    // throws EInOutError.
    bool LoadFromJsonFile(const std::string& filename);
    // Writes the definitions (no values) in the indented form; EInOutError.
    void SaveToJsonFile(const std::string& filename) const;

    // The first monitor with that number, or nullptr. Takes constant time:
    // every poll looks up each value it brings.
    TMonitor* MonitorByIndex(int32_t index) const;
    int32_t SubscribedCount() const;

    // Replaces the contents with copies of Source's monitors. A null Source,
    // or the list itself, changes nothing.
    void Assign(const TMonitorList* source);

    // The monitors with their current values ("SH", indented form).
    std::string ToJson() const;

    // Moves on with every change of the list or of one of its monitors,
    // values included: a text made from the monitors while it read V is
    // still right while it reads V. Any thread.
    uint64_t Version() const { return FVersion.load(std::memory_order_acquire); }

  private:
    friend class TMonitor;

    // After the change is made, so that a reader who sees the new version
    // sees the change.
    void Changed() { FVersion.fetch_add(1, std::memory_order_release); }

    // A monitor's number changed: FByIndex is built afresh on the next lookup.
    void IndexChanged() { FIndexValid.store(false, std::memory_order_relaxed); }

    std::vector<std::unique_ptr<TMonitor>> FItems;  // no null entries
    // While FIndexValid: each MIndex of FItems maps to its first monitor
    // there. Add keeps it so; a lookup that finds it invalid rebuilds it
    // under FIndexLock, since lookups may come from several threads at once.
    mutable std::mutex FIndexLock;
    mutable std::atomic<bool> FIndexValid{true};
    mutable std::unordered_map<int32_t, TMonitor*> FByIndex;
    std::atomic<uint64_t> FVersion{0};
};

}  // namespace hox
