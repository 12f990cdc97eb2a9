// Monitor lists for the page tests, built in the test.
#pragma once

#include <memory>
#include <string>

#include "formats/regional.h"
#include "monitor/monitor_list.h"

namespace hox::test {

inline TMonitor* AddMonitor(TMonitorList& list, int32_t index, std::string name, TUnit unit,
                            double factor, double value) {
    auto monitor = std::make_unique<TMonitor>();
    monitor->SetMIndex(index);
    monitor->SetName(std::move(name));
    monitor->SetUnit(unit);
    monitor->SetFactor(factor);
    monitor->SetValue(value);
    return list.Add(std::move(monitor));
}

// Sets the decimal separator for one test and restores the point afterwards.
class TScopedDecimalSeparator {
  public:
    explicit TScopedDecimalSeparator(char separator) {
        TRegionalFormat format = Regional();
        format.DecimalSeparator = separator;
        SetRegionalFormat(format);
    }
    ~TScopedDecimalSeparator() {
        TRegionalFormat format = Regional();
        format.DecimalSeparator = '.';
        SetRegionalFormat(format);
    }
    TScopedDecimalSeparator(const TScopedDecimalSeparator&) = delete;
    TScopedDecimalSeparator& operator=(const TScopedDecimalSeparator&) = delete;
};

}  // namespace hox::test
