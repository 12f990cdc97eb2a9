// A plausible wood boiler for the simulation mode of the data service:
// temperatures that drift towards the state of the fire with some noise, a
// buffer tank that charges while the load pump runs, pumps and the fuel door
// that switch now and then (a door sends 1 for closed, as the boiler does). Values are produced
// raw, as the data service sends them (the real value divided by the monitor's factor). Not
// thread-safe.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"

namespace hox::bridge::sim {

struct TSimMonitor {
    int32_t MIndex;
    std::string Name;  // UTF-8
    double Factor;
    TUnit Unit;
};

// The simulator's own monitors, as "monitorlist.json" would list them.
std::vector<TSimMonitor> DemoMonitors();
// The monitors of a TMonitorList (indexes, factors, units).
std::vector<TSimMonitor> MonitorsOf(const TMonitorList& list);

class TBoilerModel {
  public:
    // What a monitor stands for; chosen from its unit and its place among the
    // monitors of the same unit (the first temperature is the boiler, ...).
    // A percentage is the flue gas's oxygen, except the buffer charge of the
    // demo's monitor list (kBufferChargeIndex).
    enum class TRole {
        Boiler,
        FlueGas,
        BufferTop,
        BufferMiddle,
        BufferBottom,
        BufferCharge,
        Outside,
        Flow,
        Oxygen,
        Fan,
        LoadPump,
        HeatingPump,
        Door,
        Switch,
        Other
    };

    // "Pufferladung" in demo/monitorlist.json.
    static constexpr int32_t kBufferChargeIndex = 23;

    TBoilerModel(std::vector<TSimMonitor> monitors, uint32_t seed);

    // Moves the simulation on by the given simulated time.
    void Advance(double seconds);
    // The data-service document ({"Data":[...]}) of the current raw values.
    std::string Document() const;

    size_t Count() const { return FMonitors.size(); }
    TRole Role(size_t i) const { return FRoles[i]; }
    // The value of monitor i in real units (°, %, U/Min, state codes).
    double Real(size_t i) const;
    // What the data service sends for monitor i: the real value divided by
    // the factor, as a whole number.
    double Raw(size_t i) const;

  private:
    void Step();
    double Noise(double spread);
    bool Chance(double perSecond);

    std::vector<TSimMonitor> FMonitors;
    std::vector<TRole> FRoles;  // one per monitor
    std::mt19937 FRandom;
    double FPending = 0.0;  // simulated seconds not yet stepped

    // The plant, in real units.
    bool FBurning = true;
    double FFuelLeft = 2400.0;  // seconds of burning left
    double FBoiler = 65.5;
    double FFlueGas = 150.0;
    double FBuffer[3] = {62.0, 50.0, 38.0};  // top, middle, bottom
    double FOutside = 5.0;
    double FFlow = 42.0;
    double FOxygen = 7.5;
    double FFan = 2100.0;
    int FLoadPump = 1;  // 0 over charging temperature, 1 on, 2 off, 3 return mixer opening
    double FMixerLeft = 0.0;
    bool FHeatingPump = true;
    bool FDoorOpen = false;
    double FDoorLeft = 0.0;
    double FOther = 50.0;
};

}  // namespace hox::bridge::sim
