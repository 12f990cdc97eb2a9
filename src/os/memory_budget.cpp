/*
 * Caps the total bytes of all shares held at once. Take waits on FFreed until enough is free, then
 * books the bytes. A share's destructor calls Give, which returns them and wakes the waiters.
 */
#include "os/memory_budget.h"

#include <algorithm>

namespace hox {

std::unique_ptr<TMemoryBudget::TShare> TMemoryBudget::Take(uint64_t bytes,
                                                           std::chrono::milliseconds wait) {
    // A 1 GiB request against a 256 MiB budget becomes 256 MiB, so it waits until no other share
    // is held.
    const uint64_t wanted = std::min(bytes, FTotal);
    std::unique_lock lock(FMu);
    if (!FFreed.wait_for(lock, wait, [&] { return FTotal - FInUse >= wanted; })) {
        return nullptr;
    }
    FInUse += wanted;
    return std::make_unique<TShare>(*this, wanted);
}

uint64_t TMemoryBudget::InUse() const {
    std::lock_guard lock(FMu);
    return FInUse;
}

void TMemoryBudget::Give(uint64_t bytes) {
    {
        std::lock_guard lock(FMu);
        FInUse -= bytes;
    }
    // All waiters are woken, because each one wants a different amount.
    FFreed.notify_all();
}

uint64_t DefaultMemoryBudget() {
    constexpr uint64_t kCeiling = uint64_t{256} << 20;
    const uint64_t quarter = PhysicalMemoryBytes() / 4;
    // A 512 MiB machine gives 128 MiB.
    return quarter == 0 ? kCeiling : std::min(kCeiling, quarter);
}

}  // namespace hox
