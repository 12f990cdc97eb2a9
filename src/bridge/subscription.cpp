#include "bridge/subscription.h"

#include <set>

#include "bridge/boiler_frames.h"

namespace hox::bridge {

namespace {

constexpr int kMaxSubscribed = 84;  // 3 * 84 + 1 = 253 still fits the length byte

}  // namespace

TSubscription SubscribeAll(TMonitorList& monitors) {
    TSubscription s;
    std::set<int32_t> named;
    for (int i = 0; i < monitors.Count(); ++i) {
        TMonitor* m = monitors.Items(i);
        const int32_t index = m->MIndex();
        bool take = false;
        if (index < 0 || index > 255) {
            s.Warnings.push_back("monitor " + std::to_string(index) +
                                 " cannot be subscribed: the boiler numbers its values 0 to 255");
        } else if (named.count(index) == 0) {
            // A repeated number needs no entry of its own: the values of the
            // first reach every monitor of that number.
            if (s.Count < kMaxSubscribed) {
                take = true;
                named.insert(index);
                ++s.Count;
            } else {
                s.Warnings.push_back("monitor " + std::to_string(index) +
                                     " cannot be subscribed: one command names at most " +
                                     std::to_string(kMaxSubscribed) + " monitors");
            }
        }
        m->SetSubscribed(take);
    }
    s.Command = SubscriptionOrder(monitors);
    s.Cancel = CancelCommand();
    return s;
}

}  // namespace hox::bridge
