/*
 * Index access, appending and lookup by monitor for a list that owns each curve through a
 * unique_ptr, so returned pointers survive later Adds until Clear.
 */
#include "graphs/curves.h"

#include "os/errors.h"

namespace hox {

TCurve* TCurveList::Items(int i) const {
    if (i < 0 || i >= Count()) {
        throw ERangeError(ListIndexError(i));
    }
    // The bounds check above keeps a negative index from wrapping in this cast.
    return FItems[static_cast<size_t>(i)].get();
}

TCurve* TCurveList::Add() {
    FItems.push_back(std::make_unique<TCurve>());
    return FItems.back().get();
}

TCurve* TCurveList::MonitorOfIndex(int32_t value) const {
    for (const auto& graph : FItems) {
        if (graph->MIndex() == value) {
            return graph.get();
        }
    }
    return nullptr;
}

}  // namespace hox
