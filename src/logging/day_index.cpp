// Day indexes: building one day's summary from the one day file reader,
// the month file's encoding and the raw reads of single blocks.

#include "logging/day_index.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <zlib.h>

#include "os/errors.h"
#include "os/stream.h"

namespace hox {

namespace {

// Open compares these eight bytes before it reads any other field.
constexpr char kMagic[8] = {'H', 'O', 'X', 'D', 'A', 'Y', 'I', 'X'};
// Open rejects a file of any other version, which then counts as having no index.
constexpr uint32_t kVersion = 3;
constexpr size_t kDaysPerMonth = 31;
// Magic plus eight 32-bit fields take 8 + 8 * 4 = 40 bytes, so the checksum sits at kChecksumAt
// and covers those bytes; with its own 8 bytes the header is 48.
constexpr size_t kHeaderBytes = 48;
constexpr size_t kChecksumAt = 40;
// Two 32-bit fields and eight doubles, 4 + 4 + 8 * 8 = 72 bytes, in the order PutBlock writes
// them.
constexpr size_t kBlockBytes = 72;
constexpr size_t kHeadBytes = TDayLog::kCountOffset;
// The fixed entry fields take 8 + 8 + 6 * 4 + 8 = 48 bytes, then the day file head and the day's
// summary; with the 20-byte head of the layout that is 48 + 20 + 72 = 140.
constexpr size_t kEntryBytes = 48 + kHeadBytes + kBlockBytes;
// A group's summary followed by the 64-bit CRC of its blocks.
constexpr size_t kGroupBytes = kBlockBytes + 8;
// 48 + 31 * 140 = 4388 bytes when the head is 20 bytes; the groups start here.
constexpr size_t kDirectoryEnd = kHeaderBytes + kDaysPerMonth * kEntryBytes;
// 64 * 16 = 1024 samples, so group g starts at the same record as block g * 16.
constexpr size_t kGroupSamples = size_t{TDayIndex::kBlockSamples} * TDayIndex::kGroupBlocks;
// What a month index's reader reads first: the header, the directory and
// the groups of 31 days of ten-second samples take some 26 KB.
constexpr size_t kFirstRead = 32 * 1024;
// Bits of an entry's flags word; Open keeps no entry without kHasFile.
constexpr uint32_t kHasFile = 1;
constexpr uint32_t kBlocked = 2;

// zlib's CRC-32: a few times faster than a byte-wise hash, which matters as
// an answer checks the blocks of every day where a bucket's edge falls.
uint64_t Crc32(const char* p, size_t n, uLong crc = 0) {
    // Passing an earlier result as crc continues that checksum, as the header's checksum does
    // across the header and the directory.
    return crc32_z(crc, reinterpret_cast<const Bytef*>(p), n);
}

// Least significant byte first on any host: 0x01020304 appends 04 03 02 01.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>(v >> (8 * i));
    }
}

void Put64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(v >> (8 * i));
    }
}

// Stores the double's bit pattern, so Double() gives back exactly the same value.
void PutDouble(std::string& out, double v) {
    Put64(out, std::bit_cast<uint64_t>(v));
}

// Reads the fields of a buffer in order; the caller checks the length first.
class TFieldReader {
  public:
    // No bounds are checked; each call moves FP past the field it read.
    explicit TFieldReader(const char* p) : FP(reinterpret_cast<const unsigned char*>(p)) {}

    uint32_t U32() { return Load<uint32_t>(); }
    uint64_t U64() { return Load<uint64_t>(); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() { return static_cast<int64_t>(U64()); }
    double Double() { return std::bit_cast<double>(U64()); }

  private:
    // A whole field at once: decoding every block of a day byte by byte
    // showed in the time of long history answers.
    template <typename T>
    T Load() {
        T v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, FP, sizeof v);
        } else {
            // On big-endian hosts the bytes are assembled least significant first, matching Put32
            // and Put64.
            for (size_t i = 0; i < sizeof v; ++i) {
                v |= static_cast<T>(FP[i]) << (8 * i);
            }
        }
        FP += sizeof v;
        return v;
    }

    const unsigned char* FP;
};

// The field order here, GetBlock's order and kBlockBytes must all agree.
void PutBlock(std::string& out, const TSampleBlock& b) {
    Put32(out, static_cast<uint32_t>(b.Count));
    Put32(out, b.Offset);
    PutDouble(out, b.Sum.Sum);
    PutDouble(out, b.Sum.Comp);
    PutDouble(out, b.Min);
    PutDouble(out, b.Max);
    PutDouble(out, b.First);
    PutDouble(out, b.Last);
    PutDouble(out, b.FirstTime);
    PutDouble(out, b.LastTime);
}

TSampleBlock GetBlock(TFieldReader& in) {
    TSampleBlock b;
    b.Count = in.I32();
    b.Offset = in.U32();
    b.Sum.Sum = in.Double();
    b.Sum.Comp = in.Double();
    b.Min = in.Double();
    b.Max = in.Double();
    b.First = in.Double();
    b.Last = in.Double();
    b.FirstTime = in.Double();
    b.LastTime = in.Double();
    return b;
}

int64_t StampNanoseconds(const TFileStamp& stamp) {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(stamp.Modified.time_since_epoch()).count();
}

std::chrono::system_clock::time_point StampTime(int64_t ns) {
    using namespace std::chrono;
    return system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(ns)));
}

// True only when all n bytes were read; out is resized to n either way.
bool ReadAt(TNativeFile& file, int64_t offset, std::string& out, size_t n) {
    out.resize(n);
    return file.ReadFullAt(offset, out.data(), n) == static_cast<int64_t>(n);
}

// Summaries in file order that readers may bisect and count positions by:
// each but the last holds `full` samples, offsets grow, and times never
// decrease within or between them.
bool InShape(const std::vector<TSampleBlock>& runs, size_t full) {
    for (size_t i = 0; i < runs.size(); ++i) {
        // The negated comparison also rejects a NaN time, and a run of zero or fewer samples is
        // rejected.
        if (!(runs[i].FirstTime <= runs[i].LastTime) || runs[i].Count <= 0) {
            return false;
        }
        // Only the last run may be short: with full = 64, counts 64, 64, 10 pass, while 64, 10, 64
        // fail.
        if (i + 1 < runs.size() &&
            (static_cast<size_t>(runs[i].Count) != full || runs[i + 1].Offset <= runs[i].Offset ||
             !(runs[i].LastTime <= runs[i + 1].FirstTime))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Neumaier's step: the larger operand's rounding loss goes into Comp. Adding 1 twice to Sum = 1e16
// leaves Sum at 1e16 (the 1 is lost each time) but Comp at 2, so Value() gives 1e16 + 2.
void TCompensatedSum::Add(double value) {
    const double t = Sum + value;
    if (std::fabs(Sum) >= std::fabs(value)) {
        Comp += (Sum - t) + value;
    } else {
        Comp += (value - t) + Sum;
    }
    Sum = t;
}

void TSampleBlock::Add(TDateTime time, double value) {
    // The first sample sets Min, Max and First; Count is zero only for a block nothing was added
    // to.
    if (Count == 0) {
        Min = Max = First = value;
        FirstTime = time;
    } else {
        Min = std::min(Min, value);
        Max = std::max(Max, value);
    }
    Last = value;
    LastTime = time;
    Sum.Add(value);
    ++Count;
}

// Stamps the file, reads it whole, summarises its samples through ReadDayFile's callback, then
// stamps it again; the two stamps and the byte count must agree.
std::optional<TDayIndex> BuildDayIndex(const std::string& path) {
    const std::optional<TFileStamp> before = FileStampOf(path);
    if (!before) {
        return std::nullopt;
    }
    TDayIndex day;
    day.Stamp = *before;
    std::string bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const EError&) {
        // Samples stays 0 and Blocked false; the stamp is kept, so the entry still shows the file
        // as present.
        return day;
    }
    // A size other than the stamp's means the file changed between stamping and reading.
    if (static_cast<int64_t>(bytes.size()) != before->Size) {
        return std::nullopt;
    }
    // Taken before bytes is moved away; a file shorter than kHeadBytes yields a short head, which
    // makes the day not blocked below.
    day.Head = bytes.substr(0, kHeadBytes);
    bool ordered = true;
    TDayFileRead read;
    try {
        read = ReadDayFile(std::move(bytes), [&](const TDayFileRecord& record) {
            // Records without a sample are skipped and take no position.
            if (record.Sample == nullptr) {
                return;
            }
            const TLogSample& s = *record.Sample;
            // Samples 0, 64, 128 and so on start a new block at their record's offset; the 32-bit
            // cast holds because a blocked day's file size is at most the uint32_t maximum.
            if (day.Samples % TDayIndex::kBlockSamples == 0) {
                day.Blocks.emplace_back();
                day.Blocks.back().Offset = static_cast<uint32_t>(record.Offset);
            }
            // Every 1024th sample also starts a group, at the same offset as its block.
            if (static_cast<size_t>(day.Samples) % kGroupSamples == 0) {
                day.Groups.emplace_back();
                day.Groups.back().Offset = static_cast<uint32_t>(record.Offset);
            }
            // Total.LastTime is the previous sample's time, so one step back in time clears
            // ordered for the whole day.
            ordered = ordered && (day.Samples == 0 || s.DateTime() >= day.Total.LastTime);
            day.Blocks.back().Add(s.DateTime(), s.Value());
            day.Groups.back().Add(s.DateTime(), s.Value());
            day.Total.Add(s.DateTime(), s.Value());
            ++day.Samples;
        });
    } catch (const EError&) {
        // A read that fails part way drops every partial summary, leaving only the stamp.
        day = TDayIndex();
        day.Stamp = *before;
        return day;
    }
    // Any damaged, missing, behind or tail record, a step back in time, a file above 32-bit
    // offsets or a short head leaves the day unblocked.
    day.Blocked = ordered && read.Damaged == 0 && read.Missing == 0 && read.Behind == 0 &&
                  read.Tail == 0 && before->Size <= std::numeric_limits<uint32_t>::max() &&
                  day.Head.size() == kHeadBytes;
    if (!day.Blocked) {
        // An unblocked day keeps its sample count but no head, groups, blocks or total.
        day.Head.clear();
        day.Groups.clear();
        day.Blocks.clear();
        day.Total = TSampleBlock();
    }
    // Checked again after the read, so a file that changed meanwhile yields no summary at all.
    if (FileStampOf(path) != before) {
        return std::nullopt;
    }
    return day;
}

std::string MonthIndexName(const std::string& programDir, int32_t mIndex, TDateTime day) {
    // The month comes from day as yyyy_mm, so every day of a month maps to one file.
    return IncludeTrailingPathDelimiter(programDir) + "Log/Index/" + std::to_string(mIndex) + "_" +
           FormatDateTime("yyyy_mm", day) + "_Index.dat";
}

// Builds the directory, groups and blocks sections in memory, then the header, which needs the
// totals and the directory's checksum, and writes the file whole.
void WriteMonthIndex(const std::string& path, int32_t mIndex, int year, int month,
                     const std::vector<std::optional<TDayIndex>>& days) {
    std::string directory;
    std::string groups;
    std::string blocks;
    uint32_t groupCount = 0;
    uint32_t blockCount = 0;
    for (size_t d = 0; d < kDaysPerMonth; ++d) {
        // A missing or empty days entry is written from a default TDayIndex with flags 0, which
        // Open then leaves empty.
        const TDayIndex* day = d < days.size() && days[d] ? &*days[d] : nullptr;
        const TDayIndex none;
        const TDayIndex& entry = day != nullptr ? *day : none;
        Put64(directory, static_cast<uint64_t>(entry.Stamp.Size));
        Put64(directory, static_cast<uint64_t>(StampNanoseconds(entry.Stamp)));
        Put32(directory, static_cast<uint32_t>(entry.Samples));
        Put32(directory, (day != nullptr ? kHasFile : 0) | (entry.Blocked ? kBlocked : 0));
        // The running counts make each day's groups and blocks one contiguous slice that follows
        // the previous day's.
        Put32(directory, groupCount);
        Put32(directory, static_cast<uint32_t>(entry.Groups.size()));
        Put32(directory, blockCount);
        Put32(directory, static_cast<uint32_t>(entry.Blocks.size()));
        std::string ownGroups;
        // Group g's blocks (16 * g up to 16 * g + 15, fewer for the last group) are encoded apart
        // so their CRC can be stored beside the group's summary.
        for (size_t g = 0; g < entry.Groups.size(); ++g) {
            std::string own;
            const size_t first = g * TDayIndex::kGroupBlocks;
            for (size_t b = first; b < entry.Blocks.size() && b < first + TDayIndex::kGroupBlocks;
                 ++b) {
                PutBlock(own, entry.Blocks[b]);
            }
            PutBlock(ownGroups, entry.Groups[g]);
            Put64(ownGroups, Crc32(own.data(), own.size()));
            blocks += own;
        }
        // Covers the day's group records with their block CRCs; Groups() checks it before decoding
        // them.
        Put64(directory, Crc32(ownGroups.data(), ownGroups.size()));
        std::string head = entry.Head;
        // Padded to kHeadBytes so every entry has the same size; an unblocked day's empty head
        // becomes zeros.
        head.resize(kHeadBytes, '\0');
        directory += head;
        PutBlock(directory, entry.Total);
        groups += ownGroups;
        groupCount += static_cast<uint32_t>(entry.Groups.size());
        blockCount += static_cast<uint32_t>(entry.Blocks.size());
    }
    std::string out(kMagic, sizeof kMagic);
    Put32(out, kVersion);
    Put32(out, static_cast<uint32_t>(mIndex));
    Put32(out, static_cast<uint32_t>(year));
    Put32(out, static_cast<uint32_t>(month));
    Put32(out, TDayIndex::kBlockSamples);
    Put32(out, TDayIndex::kGroupBlocks);
    Put32(out, groupCount);
    Put32(out, blockCount);
    // The same chain Open checks: the CRC of the header's first 40 bytes, continued over the
    // directory.
    Put64(out, Crc32(directory.data(), directory.size(), Crc32(out.data(), out.size())));
    out += directory;
    out += groups;
    out += blocks;
    if (!ForceDirectories(ExtractFilePath(path))) {
        throw EInOutError("Unable to create directory for \"" + path + "\"");
    }
    ReplaceFileBytes(path, out);
}

// Since days ascend, Year * 12 + Month changes only at a month boundary, so each month's file is
// opened once, even for many days of that month.
void WillNeedMonthIndexes(const std::string& programDir, int32_t mIndex,
                          std::span<const int64_t> days) {
    int month = -1;
    for (const int64_t number : days) {
        const auto day = static_cast<TDateTime>(number);
        const TCalendarDate date = DecodeDate(day);
        if (date.Year * 12 + date.Month == month) {
            continue;
        }
        month = date.Year * 12 + date.Month;
        TNativeFile file;
        if (file.Open(MonthIndexName(programDir, mIndex, day), TFileMode::fmOpenRead)) {
            file.WillNeed(0, kFirstRead);
        }
    }
}

// Resets all state first, so a failed Open leaves nothing from an earlier month.
bool TMonthIndex::Open(const std::string& path, int32_t mIndex, int year, int month) {
    FOpen = false;
    FDays.clear();
    FFile.Close();
    // The directory and the groups in one read where a month's fit, else a
    // second read.
    if (!FFile.Open(path, TFileMode::fmOpenRead)) {
        return false;
    }
    FHead.resize(kFirstRead);
    // A negative result from ReadCachedAt falls back to ReadFullAt; a partial one has the rest
    // read with ReadFullAt, and FCold is set only when that read returned bytes.
    int64_t got = FFile.ReadCachedAt(0, FHead.data(), FHead.size());
    FCold = false;
    if (got < 0) {
        got = FFile.ReadFullAt(0, FHead.data(), FHead.size());
    } else if (got < static_cast<int64_t>(FHead.size())) {
        const int64_t rest = FFile.ReadFullAt(got, FHead.data() + got, FHead.size() - got);
        FCold = rest > 0;
        got = rest < 0 ? rest : got + rest;
    }
    // Fewer bytes than the directory's end, a failed read, or other magic all mean no index.
    if (got < static_cast<int64_t>(kDirectoryEnd) ||
        std::memcmp(FHead.data(), kMagic, sizeof kMagic) != 0) {
        FFile.Close();
        return false;
    }
    FHead.resize(static_cast<size_t>(got));
    TFieldReader in(FHead.data() + sizeof kMagic);
    const uint32_t version = in.U32();
    const int32_t fileMIndex = in.I32();
    const int32_t fileYear = in.I32();
    const int32_t fileMonth = in.I32();
    const uint32_t blockSamples = in.U32();
    const uint32_t groupBlocks = in.U32();
    const uint32_t groupCount = in.U32();
    const uint32_t blockCount = in.U32();
    const uint64_t checksum = in.U64();
    // Header and directory plus every group: with 100 groups that is 4388 + 100 * 80 = 12388
    // bytes.
    const uint64_t headBytes = kDirectoryEnd + uint64_t{groupCount} * kGroupBytes;
    // The file's size must equal head plus blocks exactly, and the checksum is recomputed as the
    // writer made it; groups past the first read are fetched by rereading the whole head from
    // offset 0.
    if (version != kVersion || fileMIndex != mIndex || fileYear != year || fileMonth != month ||
        blockSamples != TDayIndex::kBlockSamples || groupBlocks != TDayIndex::kGroupBlocks ||
        FFile.Size() != static_cast<int64_t>(headBytes + uint64_t{blockCount} * kBlockBytes) ||
        checksum != Crc32(FHead.data() + kHeaderBytes, kDirectoryEnd - kHeaderBytes,
                          Crc32(FHead.data(), kChecksumAt)) ||
        (FHead.size() < headBytes && !ReadAt(FFile, 0, FHead, static_cast<size_t>(headBytes)))) {
        FFile.Close();
        return false;
    }
    // Trimmed to exactly header, directory and groups, so Groups() can index into it.
    FHead.resize(static_cast<size_t>(headBytes));
    FBlocksAt = static_cast<int64_t>(headBytes);
    FDays.resize(kDaysPerMonth);
    for (size_t d = 0; d < kDaysPerMonth; ++d) {
        const char* at = FHead.data() + kHeaderBytes + d * kEntryBytes;
        TFieldReader entry(at);
        TEntry e;
        e.Day.Stamp.Size = entry.I64();
        e.Day.Stamp.Modified = StampTime(entry.I64());
        e.Day.Samples = entry.I32();
        const uint32_t flags = entry.U32();
        e.FirstGroup = entry.U32();
        e.GroupCount = entry.U32();
        e.FirstBlock = entry.U32();
        e.BlockCount = entry.U32();
        e.GroupsChecksum = entry.U64();
        e.Day.Head.assign(at + 48, kHeadBytes);
        TFieldReader total(at + 48 + kHeadBytes);
        e.Day.Total = GetBlock(total);
        e.Day.Blocked = (flags & kBlocked) != 0;
        // Each kept entry has a file, slices within the file's counts and one group per started 16
        // blocks: 33 blocks need (33 + 15) / 16 = 3 groups. Any other entry stays empty, so Day
        // returns null for it.
        if ((flags & kHasFile) != 0 && uint64_t{e.FirstGroup} + e.GroupCount <= groupCount &&
            uint64_t{e.FirstBlock} + e.BlockCount <= blockCount &&
            (uint64_t{e.BlockCount} + TDayIndex::kGroupBlocks - 1) / TDayIndex::kGroupBlocks ==
                e.GroupCount) {
            FDays[d] = std::move(e);
        }
    }
    FOpen = true;
    return true;
}

// Days are 1-based; before a successful Open FDays is empty and every day is null.
const TDayIndex* TMonthIndex::Day(int dayOfMonth) const {
    if (dayOfMonth < 1 || static_cast<size_t>(dayOfMonth) > FDays.size() ||
        !FDays[static_cast<size_t>(dayOfMonth - 1)]) {
        return nullptr;
    }
    return &FDays[static_cast<size_t>(dayOfMonth - 1)]->Day;
}

const std::vector<TSampleBlock>* TMonthIndex::Groups(int dayOfMonth) {
    if (Day(dayOfMonth) == nullptr) {
        return nullptr;
    }
    TEntry& e = *FDays[static_cast<size_t>(dayOfMonth - 1)];
    // The state is set to kBad before the checks, so a failed day is never decoded again and keeps
    // returning null.
    if (e.Groups == TEntry::kUnread) {
        e.Groups = TEntry::kBad;
        const char* at = FHead.data() + kDirectoryEnd + size_t{e.FirstGroup} * kGroupBytes;
        if (!e.Day.Blocked || Crc32(at, size_t{e.GroupCount} * kGroupBytes) != e.GroupsChecksum) {
            return nullptr;
        }
        TFieldReader in(at);
        int64_t samples = 0;
        for (uint32_t g = 0; g < e.GroupCount; ++g) {
            e.Day.Groups.push_back(GetBlock(in));
            // Each group's block CRC is kept for ReadGroup.
            e.Checksums.push_back(in.U64());
            samples += e.Day.Groups.back().Count;
        }
        // Groups out of shape would send readers to the wrong blocks.
        if (samples != e.Day.Samples || !InShape(e.Day.Groups, kGroupSamples)) {
            e.Day.Groups.clear();
            return nullptr;
        }
        e.Groups = TEntry::kGood;
    }
    return e.Groups == TEntry::kGood ? &e.Day.Groups : nullptr;
}

// Reads group g's blocks from the blocks section, checks their CRC, then checks them against the
// group's summary.
bool TMonthIndex::ReadGroup(int dayOfMonth, size_t g, TBlockRun& run) {
    run.Blocks.clear();
    if (Groups(dayOfMonth) == nullptr) {
        return false;
    }
    const TDayIndex* day = Day(dayOfMonth);
    if (g >= day->Groups.size()) {
        return false;
    }
    const TEntry& e = *FDays[static_cast<size_t>(dayOfMonth - 1)];
    const size_t first = g * TDayIndex::kGroupBlocks;
    // Only the last group can be short: with 33 blocks, group 2 starts at block 32 and holds 1.
    // Open's group count check keeps first below BlockCount.
    const size_t count = std::min<size_t>(TDayIndex::kGroupBlocks, e.BlockCount - first);
    if (!ReadAt(FFile, FBlocksAt + static_cast<int64_t>((e.FirstBlock + first) * kBlockBytes),
                FBytes, count * kBlockBytes) ||
        Crc32(FBytes.data(), FBytes.size()) != e.Checksums[g]) {
        return false;
    }
    TFieldReader in(FBytes.data());
    run.Blocks.reserve(count);
    int64_t samples = 0;
    for (size_t i = 0; i < count; ++i) {
        run.Blocks.push_back(GetBlock(in));
        samples += run.Blocks.back().Count;
    }
    const TSampleBlock& group = day->Groups[g];
    // A group's records end where the next group's start, or at the day file's end for the last
    // group.
    run.End = g + 1 < day->Groups.size() ? int64_t{day->Groups[g + 1].Offset} : day->Stamp.Size;
    // The blocks must make up their group, each but the day's last full, or
    // positions would point at the wrong samples.
    const bool lastGroup = g + 1 == day->Groups.size();
    if (samples != group.Count || run.Blocks.front().Offset != group.Offset ||
        run.Blocks.back().Offset >= run.End || !InShape(run.Blocks, TDayIndex::kBlockSamples) ||
        (!lastGroup && run.Blocks.back().Count != TDayIndex::kBlockSamples) ||
        run.Blocks.front().FirstTime != group.FirstTime ||
        run.Blocks.back().LastTime != group.LastTime) {
        // A failed run is left empty.
        run.Blocks.clear();
        return false;
    }
    return true;
}

// Fetches the same byte range ReadGroup would, without checking the day's groups first.
void TMonthIndex::WillNeedGroup(int dayOfMonth, size_t g) {
    if (dayOfMonth < 1 || dayOfMonth > static_cast<int>(FDays.size()) ||
        !FDays[static_cast<size_t>(dayOfMonth - 1)]) {
        return;
    }
    const TEntry& e = *FDays[static_cast<size_t>(dayOfMonth - 1)];
    const size_t first = g * TDayIndex::kGroupBlocks;
    if (first < e.BlockCount) {
        const size_t count = std::min<size_t>(TDayIndex::kGroupBlocks, e.BlockCount - first);
        FFile.WillNeed(FBlocksAt + static_cast<int64_t>((e.FirstBlock + first) * kBlockBytes),
                       static_cast<int64_t>(count * kBlockBytes));
    }
}

// Only a blocked day has a full-sized head; any other day fails here.
bool TDayBlockReader::Open(const std::string& path, const TDayIndex& day) {
    FFile.Close();
    FHead = day.Head;
    return FHead.size() == kHeadBytes && FFile.Open(path, TFileMode::fmOpenRead);
}

void TDayBlockReader::WillNeed(const TBlockRun& run, size_t b) {
    if (b < run.Blocks.size()) {
        // From the block's first record to where the next block's records start or the run ends.
        FFile.WillNeed(run.Blocks[b].Offset, run.EndOf(b) - run.Blocks[b].Offset);
    }
}

bool TDayBlockReader::Read(const TBlockRun& run, size_t b, std::vector<TLogSample>& samples) {
    if (b >= run.Blocks.size()) {
        return false;
    }
    const TSampleBlock& block = run.Blocks[b];
    const int64_t end = run.EndOf(b);
    // A non-positive length means the offsets no longer make sense for this run.
    if (end <= block.Offset) {
        return false;
    }
    // The block's records behind a day file header that counts just them:
    // the one day file reader then reads them exactly as in the whole file.
    std::string bytes = FHead;
    // The count written after the copied head is block.Count, so the buffer reads as a day file
    // holding just this block's samples.
    Put32(bytes, static_cast<uint32_t>(block.Count));
    const size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(end - block.Offset));
    if (FFile.ReadFullAt(block.Offset, bytes.data() + at, bytes.size() - at) !=
        static_cast<int64_t>(bytes.size() - at)) {
        return false;
    }
    const size_t before = samples.size();
    TDayFileRead read;
    try {
        read = ReadDayFile(std::move(bytes), [&samples](const TDayFileRecord& record) {
            if (record.Sample != nullptr) {
                samples.push_back(*record.Sample);
            }
        });
    } catch (const EError&) {
        samples.resize(before);
        return false;
    }
    // The exact count and no damaged, tail or behind record are required; on any failure samples
    // is cut back, leaving the caller's earlier samples untouched.
    if (samples.size() - before != static_cast<size_t>(block.Count) || read.Damaged != 0 ||
        read.Tail != 0 || read.Behind != 0) {
        samples.resize(before);
        return false;
    }
    return true;
}

}  // namespace hox
