// The offsets from UTC of local days, found once per day with the C
// library's time zone and kept for the process while the zone stays as it
// was: long history answers look up thousands of days, and in a zone with
// summer time each lookup costs some microseconds. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hox {

struct TDayOffset {
    int32_t OffsetMs = 0;  // local time less UTC at the day's first millisecond
    bool Steady = false;   // the same at its last: no clock change that day
    // Of a day with one clock change, found second by second to the one
    // where the offset becomes LaterMs; -1 where the change could not be
    // placed so (each time of that day is then looked up on its own).
    int32_t ChangeSecond = -1;
    int32_t LaterMs = 0;

    // The offset at second `second` of the day (0 .. 86399) of a steady day
    // or one whose change is placed.
    int32_t At(int32_t second) const {
        return Steady || second < ChangeSecond ? OffsetMs : LaterMs;
    }
    bool Placed() const { return Steady || ChangeSecond >= 0; }
};

class TDayOffsets {
  public:
    // The one of the process.
    static TDayOffsets& Shared();

    // Forgets the offsets kept when the time zone changed since the last
    // call (TimeZoneStamp): one system call. Callers refresh once per
    // answer, before their first Of.
    void Refresh();

    // The offset of local day `day` (a day number, 0 = 30 December 1899).
    TDayOffset Of(int64_t day);

  private:
    // Days are kept in chunks of kChunkDays consecutive ones.
    static constexpr int64_t kChunkDays = 512;
    // The most chunks kept (some 140 years); more clear them all.
    static constexpr size_t kMaxChunks = 100;

    struct TChunk {
        TDayOffset Days[kChunkDays];
        bool Known[kChunkDays] = {};
    };

    std::mutex FMutex;   // guards the members below
    std::string FStamp;  // of the time zone the kept offsets belong to
    std::unordered_map<int64_t, std::unique_ptr<TChunk>> FChunks;  // by day / kChunkDays
};

}  // namespace hox
