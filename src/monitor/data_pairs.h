// The (number, value) pairs the companion data service sends, as a list and as
// its JSON document ({"Data":[...]}).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

// One received (number, value) pair.
class TDataPair {
  public:
    int32_t MIndex() const { return FMIndex; }
    double Value() const { return FValue; }
    void SetMIndex(int32_t value) { FMIndex = value; }
    void SetValue(double value) { FValue = value; }

  private:
    int32_t FMIndex = 0;
    double FValue = 0.0;  // as sent, before any factor
};

// The ordered, owning list of received pairs, as the companion data service
// sends them. Used by one thread at a time.
class TDataPairList {
  public:
    TDataPairList() = default;
    TDataPairList(const TDataPairList&) = delete;
    TDataPairList& operator=(const TDataPairList&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    TDataPair* Items(int i) const;
    TDataPair* Add(std::unique_ptr<TDataPair> pair);
    void Clear() { FItems.clear(); }

    // Appends the pairs of a data-service document ({"Data":[...]}). Text that
    // is not JSON (1e999 and NaN included) or has no "Data" adds nothing and
    // returns false; a wrong value kind throws EJsonTypeError, keeping the
    // pairs appended before the failing element.
    bool FromJson(std::string_view jsonStr);
    // The list as a data-service document in the compact form.
    std::string ToJson() const;
    // The first pair with that number, or nullptr.
    TDataPair* PairOfIndex(int32_t value) const;
    // Replaces the contents with copies of Source's pairs; null or self: nothing.
    void Assign(const TDataPairList* source);

  private:
    std::vector<std::unique_ptr<TDataPair>> FItems;  // no null entries
};

}  // namespace hox
