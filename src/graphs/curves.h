// The curve requests of a history graph: which monitor's samples to draw, in
// which colour, against which scale maximum, and under which legend text.
// Plain values; a list belongs to one request and is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/canvas.h"

namespace hox {

// One curve. The request parsers find the curves that a list parameter did not
// reach by the two construction sentinels: Color clNone and Max -1.0.
class TCurve {
  public:
    const std::string& Name() const { return FName; }
    int32_t MIndex() const { return FMIndex; }
    TColor Color() const { return FColor; }
    const std::string& Unit() const { return FUnit; }
    long double Max() const { return FMax; }
    int32_t ValueCount() const { return FValueCount; }

    void SetName(std::string value) { FName = std::move(value); }
    void SetMIndex(int32_t value) { FMIndex = value; }
    void SetColor(TColor value) { FColor = value; }
    void SetUnit(std::string value) { FUnit = std::move(value); }
    void SetMax(long double value) { FMax = value; }
    void SetValueCount(int32_t value) { FValueCount = value; }

  private:
    TColor FColor = clNone;    // clNone: no colour chosen yet
    int32_t FMIndex = 0;       // the monitor whose day files are read
    std::string FUnit;         // printed as is after the axis numbers, e.g. " °"
    long double FMax = -1.0L;  // top of the value axis; -1 or below: automatic
    std::string FName;         // legend text, UTF-8
    int32_t FValueCount = 0;   // samples drawn by the last rendering
};

// The curves of one graph in drawing and legend order; position 0 supplies
// the axis unit, the time labels and, by default, the scale maximum. Owns its
// curves.
class TCurveList {
  public:
    TCurveList() = default;
    TCurveList(const TCurveList&) = delete;
    TCurveList& operator=(const TCurveList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    TCurve* Items(int i) const;
    // Appends a new curve with the defaults and returns it.
    TCurve* Add();
    void Clear() { FItems.clear(); }

    // The first curve of that monitor, or nullptr.
    TCurve* MonitorOfIndex(int32_t value) const;

  private:
    std::vector<std::unique_ptr<TCurve>> FItems;  // no null entries
};

}  // namespace hox
