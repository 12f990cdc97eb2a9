/*
 * Keeps one entry per monitor number in a vector that is searched linearly under the mutex. Set
 * updates an entry in place or appends a new one, so Document lists the numbers in first-arrival
 * order. ApplyValueFrame parses first and then calls Set for each pair.
 */
#include "bridge/current_values.h"

#include <memory>

#include "bridge/boiler_frames.h"
#include "monitor/data_pairs.h"

namespace hox::bridge {

// Each Set takes the lock separately, so a concurrent Document may see only part of a frame's
// values.
int TCurrentValues::ApplyValueFrame(std::string_view frame, TSteadyClock::time_point now) {
    TDataPairList pairs;
    TakeValueFrame(pairs, frame);
    for (int i = 0; i < pairs.Count(); ++i) {
        Set(pairs.Items(i)->MIndex(), pairs.Items(i)->Value(), now);
    }
    return pairs.Count();
}

void TCurrentValues::Set(int32_t index, double value, TSteadyClock::time_point now) {
    std::lock_guard<std::mutex> lock(FMutex);
    for (TEntry& e : FEntries) {
        if (e.MIndex == index) {
            e.Value = value;
            e.At = now;
            return;
        }
    }
    FEntries.push_back({index, value, now});
}

// The comparison is inclusive: a value exactly maxAge old is still listed. The JSON is built after
// the lock is released.
std::string TCurrentValues::Document(TSteadyClock::time_point now,
                                     TSteadyClock::duration maxAge) const {
    TDataPairList pairs;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        for (const TEntry& e : FEntries) {
            if (now - e.At <= maxAge) {
                TDataPair* pair = pairs.Add(std::make_unique<TDataPair>());
                pair->SetMIndex(e.MIndex);
                pair->SetValue(e.Value);
            }
        }
    }
    return pairs.ToJson();
}

}  // namespace hox::bridge
