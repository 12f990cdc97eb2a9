/*
 * Keeps the newest value per monitor index and when it came, under one mutex shared by the thread
 * feeding frames and the HTTP answers. ApplyValueFrame parses a frame and stores each pair through
 * Set; Document lists only entries still fresh.
 */
#include "current_values.h"

#include <memory>

#include "monitor/monitor_list.h"

namespace hox::comsvr {

int TCurrentValues::ApplyValueFrame(std::string_view frame, Clock::time_point now) {
    TKesselDataList pairs;
    pairs.SetBytes(frame);
    for (int i = 0; i < pairs.Count(); ++i) {
        Set(pairs.Items(i)->MIndex(), pairs.Items(i)->Wert(), now);
    }
    return pairs.Count();
}

// A known index is overwritten in place; only a new one is appended, after a linear scan.
void TCurrentValues::Set(int32_t index, double wert, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mu_);
    for (TEntry& e : entries_) {
        if (e.MIndex == index) {
            e.Wert = wert;
            e.At = now;
            return;
        }
    }
    entries_.push_back({index, wert, now});
}

std::string TCurrentValues::Document(Clock::time_point now, Clock::duration maxAge) const {
    TKesselDataList pairs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (const TEntry& e : entries_) {
            // Inclusive: with maxAge 120 s an entry 120 s old stays in, one 121 s old is left out.
            if (now - e.At <= maxAge) {
                TKesselData* pair = pairs.Add(std::make_unique<TKesselData>());
                pair->SetMIndex(e.MIndex);
                pair->SetWert(e.Wert);
            }
        }
    }
    // Serialized after the lock is released, so the conversion does not hold up Set.
    return pairs.toJSON();
}

}  // namespace hox::comsvr
