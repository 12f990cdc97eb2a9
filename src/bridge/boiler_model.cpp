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
    return value + (target - value) / tau;
}

}  // namespace

std::vector<TSimMonitor> DemoMonitors() {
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
    : monitors_(std::move(monitors)), random_(seed) {
    static constexpr TRole kTemperatures[] = {TRole::Boiler,       TRole::FlueGas,
                                              TRole::BufferTop,    TRole::BufferMiddle,
                                              TRole::BufferBottom, TRole::Outside};
    size_t temperatures = 0;
    for (const TSimMonitor& m : monitors_) {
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
            default:
                break;
        }
        roles_.push_back(role);
    }
}

double TBoilerModel::Noise(double spread) {
    return std::normal_distribution<double>(0.0, spread)(random_);
}

bool TBoilerModel::Chance(double perSecond) {
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < perSecond;
}

void TBoilerModel::Advance(double seconds) {
    pending_ = std::min(pending_ + std::max(seconds, 0.0), kMaxCatchUp);
    while (pending_ >= 1.0) {
        Step();
        pending_ -= 1.0;
    }
}

// One simulated second.
void TBoilerModel::Step() {
    // Someone refuels now and then: the door stays open a while, then the
    // fresh load burns for half an hour to an hour.
    if (doorOpen_) {
        doorLeft_ -= 1.0;
        if (doorLeft_ <= 0.0) {
            doorOpen_ = false;
            burning_ = true;
            fuelLeft_ = std::uniform_real_distribution<double>(1800.0, 3600.0)(random_);
        }
    } else if (Chance(burning_ ? 1.0 / 3600.0 : 1.0 / 1800.0)) {
        doorOpen_ = true;
        doorLeft_ = std::uniform_real_distribution<double>(20.0, 60.0)(random_);
    }
    if (burning_) {
        fuelLeft_ -= 1.0;
        burning_ = fuelLeft_ > 0.0;
    }

    boiler_ =
        Approach(boiler_, burning_ ? 79.0 : std::max(buffer_[0] - 6.0, 25.0), 400.0) + Noise(0.03);
    flueGas_ = Approach(flueGas_, burning_ ? 165.0 : 45.0, 150.0) + Noise(0.4);
    fan_ = doorOpen_ ? 2400.0 : burning_ ? 2100.0 + Noise(40.0) : 0.0;
    oxygen_ = burning_ && !doorOpen_
                  ? std::clamp(Approach(oxygen_, 7.5, 60.0) + Noise(0.1), 3.0, 21.0)
                  : Approach(oxygen_, 20.9, 60.0);

    // The load pump carries the boiler's heat into the buffer while the
    // boiler is hot enough; the return mixer opens now and then.
    if (mixerLeft_ > 0.0) {
        mixerLeft_ -= 1.0;
    } else if (buffer_[0] > 85.0) {
        loadPump_ = 0;
    } else if (boiler_ > 62.0) {
        loadPump_ = 1;
        if (Chance(1.0 / 900.0)) {
            loadPump_ = 3;
            mixerLeft_ = 30.0;
        }
    } else if (boiler_ < 58.0) {
        loadPump_ = 2;
    }
    if (loadPump_ == 1 || loadPump_ == 3) {
        buffer_[0] = Approach(buffer_[0], boiler_ - 2.0, 1800.0);
        buffer_[1] = Approach(buffer_[1], buffer_[0], 2400.0);
        buffer_[2] = Approach(buffer_[2], buffer_[1], 3600.0);
    }

    // The heating circuit draws from the buffer in cycles.
    if (Chance(1.0 / 400.0))
        heatingPump_ = !heatingPump_;
    if (heatingPump_) {
        for (double& layer : buffer_)
            layer = std::max(layer - 0.004, 20.0);
    }
    flow_ = Approach(flow_, heatingPump_ ? std::min(buffer_[0], 45.0) : 22.0, 200.0) + Noise(0.03);
    outside_ = Approach(outside_, 5.0, 20000.0) + Noise(0.01);
    other_ = std::clamp(other_ + Noise(0.2), 0.0, 100.0);
}

double TBoilerModel::Real(size_t i) const {
    switch (roles_[i]) {
        case TRole::Boiler:
            return boiler_;
        case TRole::FlueGas:
            return flueGas_;
        case TRole::BufferTop:
            return buffer_[0];
        case TRole::BufferMiddle:
            return buffer_[1];
        case TRole::BufferBottom:
            return buffer_[2];
        case TRole::BufferCharge: {
            // The share of the tank's heat between a cold (25 degrees) and a
            // fully charged (80 degrees) tank, as the boiler's control shows it.
            const double mean = (buffer_[0] + buffer_[1] + buffer_[2]) / 3.0;
            return std::clamp((mean - 25.0) / (80.0 - 25.0) * 100.0, 0.0, 100.0);
        }
        case TRole::Outside:
            return outside_;
        case TRole::Flow:
            return flow_;
        case TRole::Oxygen:
            return oxygen_;
        case TRole::Fan:
            return fan_;
        case TRole::LoadPump:
            return loadPump_;
        case TRole::HeatingPump:
            return heatingPump_ ? 1.0 : 0.0;
        case TRole::Door:
            return doorOpen_ ? 0.0 : 1.0;
        case TRole::Switch:
            return burning_ ? 1.0 : 0.0;
        case TRole::Other:
            return other_;
    }
    return 0.0;
}

double TBoilerModel::Raw(size_t i) const {
    const double factor = monitors_[i].Factor;
    return std::round(factor != 0.0 ? Real(i) / factor : Real(i));
}

std::string TBoilerModel::Document() const {
    TDataPairList list;
    for (size_t i = 0; i < monitors_.size(); ++i) {
        auto pair = std::make_unique<TDataPair>();
        pair->SetMIndex(monitors_[i].MIndex);
        pair->SetValue(Raw(i));
        list.Add(std::move(pair));
    }
    return list.toJSON();
}

}  // namespace hox::bridge::sim
