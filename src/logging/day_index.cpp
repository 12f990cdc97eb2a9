// Day indexes: building one day's summary from the one day file reader,
// the month file's encoding and the raw reads of single blocks.

#include "logging/day_index.h"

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

constexpr char kMagic[8] = {'H', 'O', 'X', 'D', 'A', 'Y', 'I', 'X'};
constexpr uint32_t kVersion = 2;
constexpr size_t kDaysPerMonth = 31;
constexpr size_t kHeaderBytes = 40;
constexpr size_t kChecksumAt = 32;
constexpr size_t kBlockBytes = 72;
constexpr size_t kEntryBytes = 40 + kBlockBytes;
constexpr size_t kDirectoryEnd = kHeaderBytes + kDaysPerMonth * kEntryBytes;
constexpr uint32_t kHasFile = 1;
constexpr uint32_t kBlocked = 2;

// zlib's CRC-32: a few times faster than a byte-wise hash, which matters as
// an answer checks the blocks of every day where a bucket's edge falls.
uint64_t Crc32(const char* p, size_t n, uLong crc = 0) {
    return crc32_z(crc, reinterpret_cast<const Bytef*>(p), n);
}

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

void PutDouble(std::string& out, double v) {
    Put64(out, std::bit_cast<uint64_t>(v));
}

// Reads the fields of a buffer in order; the caller checks the length first.
class TFieldReader {
  public:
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
            for (size_t i = 0; i < sizeof v; ++i) {
                v |= static_cast<T>(FP[i]) << (8 * i);
            }
        }
        FP += sizeof v;
        return v;
    }

    const unsigned char* FP;
};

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

bool ReadAt(TNativeFile& file, int64_t offset, std::string& out, size_t n) {
    out.resize(n);
    return file.Seek(offset) && file.ReadFull(out.data(), n) == static_cast<int64_t>(n);
}

}  // namespace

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
        return day;
    }
    if (static_cast<int64_t>(bytes.size()) != before->Size) {
        return std::nullopt;
    }
    bool ordered = true;
    TDayFileRead read;
    try {
        read = ReadDayFile(std::move(bytes), [&](const TDayFileRecord& record) {
            if (record.Sample == nullptr) {
                return;
            }
            const TLogSample& s = *record.Sample;
            if (day.Samples % TDayIndex::kBlockSamples == 0) {
                day.Blocks.emplace_back();
                day.Blocks.back().Offset = static_cast<uint32_t>(record.Offset);
            }
            ordered = ordered && (day.Samples == 0 || s.DateTime() >= day.Total.LastTime);
            day.Blocks.back().Add(s.DateTime(), s.Value());
            day.Total.Add(s.DateTime(), s.Value());
            ++day.Samples;
        });
    } catch (const EError&) {
        day = TDayIndex();
        day.Stamp = *before;
        return day;
    }
    day.Blocked = ordered && read.Damaged == 0 && read.Missing == 0 && read.Behind == 0 &&
                  read.Tail == 0 && before->Size <= std::numeric_limits<uint32_t>::max();
    if (!day.Blocked) {
        day.Blocks.clear();
        day.Total = TSampleBlock();
    }
    if (FileStampOf(path) != before) {
        return std::nullopt;
    }
    return day;
}

std::string MonthIndexName(const std::string& programDir, int32_t mIndex, TDateTime day) {
    return IncludeTrailingPathDelimiter(programDir) + "Log/Index/" + std::to_string(mIndex) + "_" +
           FormatDateTime("yyyy_mm", day) + "_Index.dat";
}

void WriteMonthIndex(const std::string& path, int32_t mIndex, int year, int month,
                     const std::vector<std::optional<TDayIndex>>& days) {
    std::string directory;
    std::string blocks;
    uint32_t blockCount = 0;
    for (size_t d = 0; d < kDaysPerMonth; ++d) {
        const TDayIndex* day = d < days.size() && days[d] ? &*days[d] : nullptr;
        const TDayIndex none;
        const TDayIndex& entry = day != nullptr ? *day : none;
        std::string own;
        for (const TSampleBlock& b : entry.Blocks) {
            PutBlock(own, b);
        }
        Put64(directory, static_cast<uint64_t>(entry.Stamp.Size));
        Put64(directory, static_cast<uint64_t>(StampNanoseconds(entry.Stamp)));
        Put32(directory, static_cast<uint32_t>(entry.Samples));
        Put32(directory, (day != nullptr ? kHasFile : 0) | (entry.Blocked ? kBlocked : 0));
        Put32(directory, blockCount);
        Put32(directory, static_cast<uint32_t>(entry.Blocks.size()));
        Put64(directory, Crc32(own.data(), own.size()));
        PutBlock(directory, entry.Total);
        blockCount += static_cast<uint32_t>(entry.Blocks.size());
        blocks += own;
    }
    std::string out(kMagic, sizeof kMagic);
    Put32(out, kVersion);
    Put32(out, static_cast<uint32_t>(mIndex));
    Put32(out, static_cast<uint32_t>(year));
    Put32(out, static_cast<uint32_t>(month));
    Put32(out, TDayIndex::kBlockSamples);
    Put32(out, blockCount);
    Put64(out, Crc32(directory.data(), directory.size(), Crc32(out.data(), out.size())));
    out += directory;
    out += blocks;
    if (!ForceDirectories(ExtractFilePath(path))) {
        throw EInOutError("Unable to create directory for \"" + path + "\"");
    }
    ReplaceFileBytes(path, out);
}

bool TMonthIndex::Open(const std::string& path, int32_t mIndex, int year, int month) {
    FOpen = false;
    FDays.clear();
    FFile.Close();
    std::string head;
    if (!FFile.Open(path, TFileMode::fmOpenRead) || !ReadAt(FFile, 0, head, kDirectoryEnd) ||
        std::memcmp(head.data(), kMagic, sizeof kMagic) != 0) {
        return false;
    }
    TFieldReader in(head.data() + sizeof kMagic);
    const uint32_t version = in.U32();
    const int32_t fileMIndex = in.I32();
    const int32_t fileYear = in.I32();
    const int32_t fileMonth = in.I32();
    const uint32_t blockSamples = in.U32();
    const uint32_t blockCount = in.U32();
    const uint64_t checksum = in.U64();
    const uint64_t actual = Crc32(head.data() + kHeaderBytes, kDirectoryEnd - kHeaderBytes,
                                  Crc32(head.data(), kChecksumAt));
    if (version != kVersion || fileMIndex != mIndex || fileYear != year || fileMonth != month ||
        blockSamples != TDayIndex::kBlockSamples || checksum != actual ||
        FFile.Size() != static_cast<int64_t>(kDirectoryEnd + uint64_t{blockCount} * kBlockBytes)) {
        FFile.Close();
        return false;
    }
    FDays.resize(kDaysPerMonth);
    for (size_t d = 0; d < kDaysPerMonth; ++d) {
        TEntry e;
        e.Day.Stamp.Size = in.I64();
        e.Day.Stamp.Modified = StampTime(in.I64());
        e.Day.Samples = in.I32();
        const uint32_t flags = in.U32();
        e.FirstBlock = in.U32();
        e.BlockCount = in.U32();
        e.Checksum = in.U64();
        e.Day.Total = GetBlock(in);
        e.Day.Blocked = (flags & kBlocked) != 0;
        if ((flags & kHasFile) != 0 && uint64_t{e.FirstBlock} + e.BlockCount <= blockCount) {
            FDays[d] = std::move(e);
        }
    }
    FOpen = true;
    return true;
}

const TDayIndex* TMonthIndex::Day(int dayOfMonth) const {
    if (dayOfMonth < 1 || static_cast<size_t>(dayOfMonth) > FDays.size() ||
        !FDays[static_cast<size_t>(dayOfMonth - 1)]) {
        return nullptr;
    }
    return &FDays[static_cast<size_t>(dayOfMonth - 1)]->Day;
}

bool TMonthIndex::ReadBlocks(int dayOfMonth, std::vector<TSampleBlock>& blocks) {
    blocks.clear();
    const TDayIndex* day = Day(dayOfMonth);
    if (day == nullptr || !day->Blocked) {
        return false;
    }
    const TEntry& e = *FDays[static_cast<size_t>(dayOfMonth - 1)];
    if (!ReadAt(FFile, static_cast<int64_t>(kDirectoryEnd + uint64_t{e.FirstBlock} * kBlockBytes),
                FBytes, size_t{e.BlockCount} * kBlockBytes) ||
        Crc32(FBytes.data(), FBytes.size()) != e.Checksum) {
        return false;
    }
    TFieldReader in(FBytes.data());
    blocks.reserve(e.BlockCount);
    int64_t samples = 0;
    for (uint32_t i = 0; i < e.BlockCount; ++i) {
        blocks.push_back(GetBlock(in));
        samples += blocks.back().Count;
    }
    // The blocks must cover the day as its directory entry says, each but the
    // last full, or positions would point at the wrong samples; and their
    // times never decrease, which readers rely on to bisect them.
    for (size_t i = 0; i < blocks.size(); ++i) {
        const bool last = i + 1 == blocks.size();
        if (!(blocks[i].FirstTime <= blocks[i].LastTime) ||
            (!last && (blocks[i].Count != TDayIndex::kBlockSamples ||
                       blocks[i + 1].Offset <= blocks[i].Offset ||
                       !(blocks[i].LastTime <= blocks[i + 1].FirstTime)))) {
            blocks.clear();
            return false;
        }
    }
    if (samples != day->Samples) {
        blocks.clear();
        return false;
    }
    return true;
}

bool TDayBlockReader::Open(const std::string& path, const TDayIndex& day) {
    FFile.Close();
    FEnd = day.Stamp.Size;
    return FFile.Open(path, TFileMode::fmOpenRead) &&
           ReadAt(FFile, 0, FHeader, static_cast<size_t>(TDayLog::kCountOffset));
}

bool TDayBlockReader::Read(const std::vector<TSampleBlock>& blocks, size_t b,
                           std::vector<TLogSample>& samples) {
    if (b >= blocks.size()) {
        return false;
    }
    const TSampleBlock& block = blocks[b];
    const int64_t end = b + 1 < blocks.size() ? blocks[b + 1].Offset : FEnd;
    if (end <= block.Offset) {
        return false;
    }
    // The block's records behind a day file header that counts just them:
    // the one day file reader then reads them exactly as in the whole file.
    std::string records;
    if (!ReadAt(FFile, block.Offset, records, static_cast<size_t>(end - block.Offset))) {
        return false;
    }
    std::string bytes = FHeader;
    Put32(bytes, static_cast<uint32_t>(block.Count));
    bytes += records;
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
    if (samples.size() - before != static_cast<size_t>(block.Count) || read.Damaged != 0 ||
        read.Tail != 0 || read.Behind != 0) {
        samples.resize(before);
        return false;
    }
    return true;
}

}  // namespace hox
