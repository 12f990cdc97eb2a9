// Day indexes: derived summaries of the day files, so that a long range of
// history is read without reading every sample. They are never a source of
// truth: an index that is missing, stale, damaged or of another format is
// ignored, the day is read raw, and the index is built again.
//
// One index file per monitor and month beside the day files:
//   <programDir>Log/Index/<MIndex>_yyyy_mm_Index.dat
// For every day of the month that had a day file when it was built, it holds
// that file's stamp (size and time written: an index is valid only while the
// day file still has it), the number of samples, the summary of the whole day
// and, for a day whose samples can be summarised (see TDayIndex::Blocked),
// the summary of each run of kBlockSamples samples in file order (a block)
// and of each run of kGroupBlocks blocks (a group). A reader takes a day's
// groups with the directory and reads only the blocks of the groups it must
// split, so that a long range costs a few blocks per bucket edge.
//
// File layout (little-endian; version 3):
//   header    48 bytes: "HOXDAYIX", u32 version, i32 monitor, i32 year,
//             i32 month, u32 samples per block, u32 blocks per group,
//             u32 groups in the file, u32 blocks in the file, u64 CRC-32
//             (zlib's) of the header's first 40 bytes and the directory
//   directory 31 entries of 140 bytes, day 1 first: i64 day file size,
//             i64 day file time written (ns since 1970), i32 samples,
//             u32 flags (1: has a day file, 2: blocked), u32 first group,
//             u32 group count, u32 first block, u32 block count, u64 CRC-32
//             of the day's groups, the day file's first 20 bytes (its header
//             up to the count), the day's summary (a block, 72 bytes)
//   groups    80 bytes each: the group's summary (a block, 72 bytes), u64
//             CRC-32 of the group's blocks
//   blocks    72 bytes each: i32 samples, u32 file offset of the first
//             record, f64 sum, f64 sum compensation, f64 least, f64
//             greatest, f64 first value, f64 last value, f64 first time,
//             f64 last time
//
// The free functions may be called from any thread; a TMonthIndex belongs to
// one thread. Index files are written whole and replaced atomically by one
// writer at a time (the service's index builder or hoxmonctl).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_file.h"
#include "os/file.h"

namespace hox {

// A sum of many doubles that keeps the bits lost in each addition
// (Neumaier's compensated summation): the result hardly depends on the order
// in which values are added.
struct TCompensatedSum {
    double Sum = 0.0;
    double Comp = 0.0;

    void Add(double value);
    void Add(const TCompensatedSum& other) {
        Add(other.Sum);
        Add(other.Comp);
    }
    double Value() const { return Sum + Comp; }
};

// The summary of consecutive samples of one day file, in file order.
struct TSampleBlock {
    int32_t Count = 0;    // samples
    uint32_t Offset = 0;  // where the first one's record starts in the day file
    TCompensatedSum Sum;
    double Min = 0.0;  // as std::min and std::max over the values in file order
    double Max = 0.0;
    double First = 0.0;  // the values of the first and the last sample
    double Last = 0.0;
    // The times of the first and the last sample; in a blocked day these are
    // also the block's least and greatest time.
    TDateTime FirstTime = 0.0;
    TDateTime LastTime = 0.0;

    void Add(TDateTime time, double value);
};

// What the index knows of one day file.
struct TDayIndex {
    static constexpr int32_t kBlockSamples = 64;
    static constexpr int32_t kGroupBlocks = 16;

    TFileStamp Stamp;     // of the day file the index was made from
    int32_t Samples = 0;  // as ReadDayFile delivers them (and THistoryReader)
    // The file was read without a damaged, missing or stray record, with
    // times that never decrease: its blocks hold all of its samples, block b
    // those at positions b * kBlockSamples on, and can be read raw on their
    // own. Otherwise the day has no blocks and is read raw as a whole.
    bool Blocked = false;
    std::string Head;    // of a blocked day: the day file's header up to its count
    TSampleBlock Total;  // every sample of the day
    // Of a blocked day: group g holds blocks g * kGroupBlocks on, and block
    // b the samples at positions b * kBlockSamples on.
    std::vector<TSampleBlock> Groups;
    std::vector<TSampleBlock> Blocks;
};

// Consecutive blocks of a day, and where the last one's records end in the
// day file.
struct TBlockRun {
    std::vector<TSampleBlock> Blocks;
    int64_t End = 0;

    int64_t EndOf(size_t b) const {
        return b + 1 < Blocks.size() ? int64_t{Blocks[b + 1].Offset} : End;
    }
};

// Summarises the day file at path: nothing when there is no such file or it
// changed while it was read. A file that cannot be read counts as a day with
// no samples and no blocks, which sends readers to the raw reader and its
// error.
std::optional<TDayIndex> BuildDayIndex(const std::string& path);

// The index file of monitor mIndex for the month of day.
std::string MonthIndexName(const std::string& programDir, int32_t mIndex, TDateTime day);

// Writes the index of a month, days[d] for day d + 1 (up to 31; nothing for
// a day without a day file), replacing the file atomically. EInOutError.
void WriteMonthIndex(const std::string& path, int32_t mIndex, int year, int month,
                     const std::vector<std::optional<TDayIndex>>& days);

// Asks the system to fetch what TMonthIndex::Open reads first of monitor
// mIndex's month indexes for days (day numbers, ascending), so that the heads
// of many months are read at once.
void WillNeedMonthIndexes(const std::string& programDir, int32_t mIndex,
                          std::span<const int64_t> days);

// One month's index file as a reader uses it: the directory is read at once,
// a day's blocks when asked for.
class TMonthIndex {
  public:
    // Reads the directory; false, with nothing held, when the file is
    // missing, cut short, damaged, of another version or of another monitor
    // or month.
    bool Open(const std::string& path, int32_t mIndex, int year, int month);
    bool IsOpen() const { return FOpen; }
    // The file's head had to be read from the device, not from memory: its
    // other months, and their day files, are likely not in memory either.
    bool WasCold() const { return FCold; }
    // The day of the month (1..31) without its groups and blocks; null when
    // the index holds none.
    const TDayIndex* Day(int dayOfMonth) const;
    // The groups of a blocked day, in file order with times that never
    // decrease, each but the last full; checked when first asked for, as
    // most days of a long range need only their summary. Null when they do
    // not match their checksum or are not in that shape.
    const std::vector<TSampleBlock>* Groups(int dayOfMonth);
    // The blocks of group g of a blocked day, in file order with times that
    // never decrease; false when they cannot be read, do not match their
    // checksum or are not in that shape.
    bool ReadGroup(int dayOfMonth, size_t g, TBlockRun& run);
    // Asks the system to fetch what ReadGroup(dayOfMonth, g) will read.
    void WillNeedGroup(int dayOfMonth, size_t g);

  private:
    struct TEntry {
        TDayIndex Day;  // without Blocks; with Groups once read
        uint32_t FirstGroup = 0;
        uint32_t GroupCount = 0;
        uint64_t GroupsChecksum = 0;
        uint32_t FirstBlock = 0;
        uint32_t BlockCount = 0;
        std::vector<uint64_t> Checksums;  // of each group's blocks, once the groups are read
        enum { kUnread, kGood, kBad } Groups = kUnread;
    };

    bool FOpen = false;
    bool FCold = false;
    TNativeFile FFile;
    std::string FHead;                         // the file's header, directory and groups
    int64_t FBlocksAt = 0;                     // where the blocks start in the file
    std::vector<std::optional<TEntry>> FDays;  // [day of month - 1]
    std::string FBytes;                        // of the blocks last read, kept for its capacity
};

// Reads blocks of one blocked day raw from its day file. Belongs to one
// thread.
class TDayBlockReader {
  public:
    // Opens the day file at path, indexed as day; false when it cannot be
    // opened.
    bool Open(const std::string& path, const TDayIndex& day);
    // Appends the samples of run.Blocks[b] to samples: exactly those
    // ReadDayFile delivers at that block's positions. False when the file no
    // longer holds them as indexed.
    bool Read(const TBlockRun& run, size_t b, std::vector<TLogSample>& samples);
    // Asks the system to fetch what Read(run, b) will read.
    void WillNeed(const TBlockRun& run, size_t b);

  private:
    TNativeFile FFile;
    std::string FHead;  // the day file's first bytes, up to its count
};

}  // namespace hox
