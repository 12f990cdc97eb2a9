/*
 * Simulates a wood boiler one second at a time and reports its state as monitor values. The
 * constructor gives each monitor a role from its unit and its order among the monitors. Advance
 * adds up elapsed time and runs Step once for each whole second; Step moves the plant's state
 * variables, with random events drawn from one seeded generator. Real maps a monitor's role to one
 * of those variables, Raw divides it by the monitor's factor, and Document puts the raw values
 * into a pair list's JSON. In one build, the same seed and the same Advance calls give the same
 * values.
 */
#include "bridge/boiler_model.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace hox::bridge::sim {

namespace {

// Simulated seconds beyond this are dropped: after a long pause the plant
// simply goes on from where it was.
constexpr double kMaxCatchUp = 3600.0;

// Moves value one simulated second towards target, time constant tau seconds.
double Approach(double value, double target, double tau) {
    // Each call closes 1/tau of the gap to the target. For example, value 20, target 80 and tau
    // 400 give 20.15. Every caller passes a tau of at least 60, so the value never overshoots.
    return value + (target - value) / tau;
}

}  // namespace

std::vector<TSimMonitor> DemoMonitors() {
    // Monitor 8 is a percentage but not kBufferChargeIndex (23), so the model treats it as the
    // oxygen reading.
    return {
        {1, "Kesseltemperatur", 0.1, TUnit::Degree},  {2, "Abgastemperatur", 1.0, TUnit::Degree},
        {3, "Puffer oben", 0.1, TUnit::Degree},       {4, "Puffer mitte", 0.1, TUnit::Degree},
        {5, "Puffer unten", 0.1, TUnit::Degree},      {6, "Außentemperatur", 0.1, TUnit::Degree},
        {7, "Vorlauf Heizkreis", 0.1, TUnit::Degree}, {8, "Restsauerstoff", 0.1, TUnit::Percent},
        {9, "Saugzuggebläse", 1.0, TUnit::Speed},     {10, "Ladepumpe", 1.0, TUnit::BufferPump},
        {11, "Heizkreispumpe", 1.0, TUnit::Pump},     {12, "Fülltür", 1.0, TUnit::Door},
    };
}

std::vector<TSimMonitor> MonitorsOf(const TMonitorList& list) {
    std::vector<TSimMonitor> monitors;
    for (int i = 0; i < list.Count(); ++i) {
        const TMonitor* m = list.Items(i);
        monitors.push_back({m->MIndex(), m->Name(), m->Factor(), m->Unit()});
    }
    return monitors;
}

TBoilerModel::TBoilerModel(std::vector<TSimMonitor> monitors, uint32_t seed)
    : FMonitors(std::move(monitors)), FRandom(seed) {
    // Temperature monitors take these roles in the order they appear. The seventh and every later
    // one becomes Flow, as monitor 7 does in the demo list.
    static constexpr TRole kTemperatures[] = {TRole::Boiler,       TRole::FlueGas,
                                              TRole::BufferTop,    TRole::BufferMiddle,
                                              TRole::BufferBottom, TRole::Outside};
    size_t temperatures = 0;
    for (const TSimMonitor& m : FMonitors) {
        TRole role = TRole::Other;
        switch (m.Unit) {
            case TUnit::Degree:
                role = temperatures < std::size(kTemperatures) ? kTemperatures[temperatures]
                                                               : TRole::Flow;
                ++temperatures;
                break;
            case TUnit::Percent:
                role = m.MIndex == kBufferChargeIndex ? TRole::BufferCharge : TRole::Oxygen;
                break;
            case TUnit::Speed:
                role = TRole::Fan;
                break;
            case TUnit::BufferPump:
                role = TRole::LoadPump;
                break;
            case TUnit::Pump:
                role = TRole::HeatingPump;
                break;
            case TUnit::Door:
                role = TRole::Door;
                break;
            case TUnit::Switch:
                role = TRole::Switch;
                break;
            // Units without a case here keep the role Other, which reports the random walk FOther.
            default:
                break;
        }
        FRoles.push_back(role);
    }
}

double TBoilerModel::Noise(double spread) {
    return std::normal_distribution<double>(0.0, spread)(FRandom);
}

bool TBoilerModel::Chance(double perSecond) {
    // Each call is one simulated second, so 1/1800 means an event comes on average about every
    // 1800 steps.
    return std::uniform_real_distribution<double>(0.0, 1.0)(FRandom) < perSecond;
}

void TBoilerModel::Advance(double seconds) {
    // Negative time is ignored, and the backlog is capped, so Advance(10000) runs 3600 steps.
    // Fractions carry over: three calls of Advance(0.4) step once on the third call and leave 0.2.
    FPending = std::min(FPending + std::max(seconds, 0.0), kMaxCatchUp);
    while (FPending >= 1.0) {
        Step();
        FPending -= 1.0;
    }
}

// One simulated second.
void TBoilerModel::Step() {
    // Someone refuels now and then: the door stays open a while, then the
    // fresh load burns for half an hour to an hour.
    if (FDoorOpen) {
        FDoorLeft -= 1.0;
        if (FDoorLeft <= 0.0) {
            FDoorOpen = false;
            // Closing the door lights a fresh load that burns for 1800 to 3600 simulated seconds.
            FBurning = true;
            FFuelLeft = std::uniform_real_distribution<double>(1800.0, 3600.0)(FRandom);
        }
    } else if (Chance(FBurning ? 1.0 / 3600.0 : 1.0 / 1800.0)) {
        FDoorOpen = true;
        FDoorLeft = std::uniform_real_distribution<double>(20.0, 60.0)(FRandom);
    }
    if (FBurning) {
        FFuelLeft -= 1.0;
        // The fire goes out once its fuel counter reaches zero.
        FBurning = FFuelLeft > 0.0;
    }

    FBoiler =
        Approach(FBoiler, FBurning ? 79.0 : std::max(FBuffer[0] - 6.0, 25.0), 400.0) + Noise(0.03);
    FFlueGas = Approach(FFlueGas, FBurning ? 165.0 : 45.0, 150.0) + Noise(0.4);
    // The fan runs at full speed while the door is open, near 2100 while burning, and stops
    // otherwise.
    FFan = FDoorOpen ? 2400.0 : FBurning ? 2100.0 + Noise(40.0) : 0.0;
    FOxygen = FBurning && !FDoorOpen
                  ? std::clamp(Approach(FOxygen, 7.5, 60.0) + Noise(0.1), 3.0, 21.0)
                  : Approach(FOxygen, 20.9, 60.0);

    // The load pump carries the boiler's heat into the buffer while the
    // boiler is hot enough; the return mixer opens now and then.
    if (FMixerLeft > 0.0) {
        FMixerLeft -= 1.0;
    } else if (FBuffer[0] > 85.0) {
        FLoadPump = 0;
    } else if (FBoiler > 62.0) {
        FLoadPump = 1;
        if (Chance(1.0 / 900.0)) {
            FLoadPump = 3;
            FMixerLeft = 30.0;
        }
    } else if (FBoiler < 58.0) {
        FLoadPump = 2;
    }
    if (FLoadPump == 1 || FLoadPump == 3) {
        // Layers charge only in states 1 and 3; each layer follows the one above it, and the lower
        // a layer sits, the more slowly it follows.
        FBuffer[0] = Approach(FBuffer[0], FBoiler - 2.0, 1800.0);
        FBuffer[1] = Approach(FBuffer[1], FBuffer[0], 2400.0);
        FBuffer[2] = Approach(FBuffer[2], FBuffer[1], 3600.0);
    }

    // The heating circuit draws from the buffer in cycles.
    if (Chance(1.0 / 400.0))
        FHeatingPump = !FHeatingPump;
    if (FHeatingPump) {
        // While the heating pump runs, every layer loses 0.004 degrees per second and stops at 20.
        for (double& layer : FBuffer)
            layer = std::max(layer - 0.004, 20.0);
    }
    // The flow temperature heads for the buffer top, capped at 45, while the pump runs, and for 22
    // when it is off.
    FFlow = Approach(FFlow, FHeatingPump ? std::min(FBuffer[0], 45.0) : 22.0, 200.0) + Noise(0.03);
    FOutside = Approach(FOutside, 5.0, 20000.0) + Noise(0.01);
    FOther = std::clamp(FOther + Noise(0.2), 0.0, 100.0);
}

double TBoilerModel::Real(size_t i) const {
    // i must be below Count(); it is not checked.
    switch (FRoles[i]) {
        case TRole::Boiler:
            return FBoiler;
        case TRole::FlueGas:
            return FFlueGas;
        case TRole::BufferTop:
            return FBuffer[0];
        case TRole::BufferMiddle:
            return FBuffer[1];
        case TRole::BufferBottom:
            return FBuffer[2];
        case TRole::BufferCharge: {
            // The share of the tank's heat between a cold (25 degrees) and a
            // fully charged (80 degrees) tank, as the boiler's control shows it.
            const double mean = (FBuffer[0] + FBuffer[1] + FBuffer[2]) / 3.0;
            // For example, layers of 62, 50 and 38 average 50, which gives (50 - 25) / 55 * 100 ≈
            // 45.5 percent.
            return std::clamp((mean - 25.0) / (80.0 - 25.0) * 100.0, 0.0, 100.0);
        }
        case TRole::Outside:
            return FOutside;
        case TRole::Flow:
            return FFlow;
        case TRole::Oxygen:
            return FOxygen;
        case TRole::Fan:
            return FFan;
        case TRole::LoadPump:
            return FLoadPump;
        case TRole::HeatingPump:
            return FHeatingPump ? 1.0 : 0.0;
        case TRole::Door:
            // An open door reports 0 and a closed one 1.
            return FDoorOpen ? 0.0 : 1.0;
        case TRole::Switch:
            return FBurning ? 1.0 : 0.0;
        case TRole::Other:
            return FOther;
    }
    return 0.0;
}

double TBoilerModel::Raw(size_t i) const {
    const double factor = FMonitors[i].Factor;
    // A factor of 0 is treated as 1. For example, a real value of 65.53 with factor 0.1 gives
    // round(655.3) = 655.
    return std::round(factor != 0.0 ? Real(i) / factor : Real(i));
}

std::string TBoilerModel::Document() const {
    TDataPairList list;
    for (size_t i = 0; i < FMonitors.size(); ++i) {
        auto pair = std::make_unique<TDataPair>();
        pair->SetMIndex(FMonitors[i].MIndex);
        // The pairs follow monitor order, each holding the monitor's raw value.
        pair->SetValue(Raw(i));
        list.Add(std::move(pair));
    }
    return list.ToJson();
}

}  // namespace hox::bridge::sim
