#include "graphs/samples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <list>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "os/stream.h"

namespace hox {

namespace {

// Day numbers of 1 January 0001 and 31 December 9999: no day file lies outside.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

// Up to this many days the day files are named one by one; a longer range (a
// Start given as a time alone begins on day 0) reads the log directory once
// instead of probing tens of thousands of names.
constexpr int64_t kProbeDaysUpTo = 400;

int64_t DayNumber(TDateTime t) {
    const double day = std::clamp(std::trunc(t), double(kFirstDay - 1), double(kLastDay + 1));
    return static_cast<int64_t>(day);
}

std::vector<std::string> ListDayFiles(const std::string& path, int32_t mindex, int64_t first,
                                      int64_t last) {
    const std::string dir = IncludeTrailingPathDelimiter(path) + "Log/Monitor/";
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Utf8Path(dir), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        int32_t number = 0;
        TDateTime day = 0;
        if (!ParseDayFileName(name, number, day) || number != mindex) {
            continue;
        }
        const int64_t dayNumber = static_cast<int64_t>(day);
        if (dayNumber >= first && dayNumber <= last) {
            found.emplace_back(dayNumber, dir + name);
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    files.reserve(found.size());
    for (auto& entry : found) {
        files.push_back(std::move(entry.second));
    }
    return files;
}

// Parsed day files by name, the most recently used first. Bounded by the
// samples held (16 bytes each), not by the number of files.
class TDayFileCache {
  public:
    // About 115 days of ten-second samples, 16 MB.
    static constexpr size_t kMaxSamples = size_t{1} << 20;

    TGraphDayFile Get(const std::string& file) {
        std::error_code ec;
        const std::filesystem::path path = Utf8Path(file);
        if (!std::filesystem::is_regular_file(path, ec)) {
            return nullptr;
        }
        const uintmax_t size = std::filesystem::file_size(path, ec);
        const auto time = std::filesystem::last_write_time(path, ec);
        if (ec) {
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            auto it = FEntries.find(file);
            if (it != FEntries.end() && it->second.Size == size && it->second.Time == time) {
                FOrder.splice(FOrder.begin(), FOrder, it->second.Order);
                return it->second.Samples;
            }
        }
        // Parsed without the lock; a file that changes meanwhile gets a newer
        // time than the one stored here and is parsed again next time.
        std::string bytes = ReadFileBytes(file);
        auto samples = std::make_shared<std::vector<TGraphSample>>();
        // A whole file holds its header's count of records, each of at least
        // 36 bytes. The vector is then cut to its samples (a copy only when
        // the file does not hold its count): the cache counts by them.
        samples->reserve(std::min<size_t>(bytes.size() / 36,
                                          static_cast<size_t>(std::max(DayFileCountOf(bytes), 0))));
        ReadDayFile(std::move(bytes), [&](const TDayFileRecord& record) {
            if (record.Sample != nullptr) {
                samples->push_back(TGraphSample{record.Sample->DateTime(), record.Sample->Value()});
            }
        });
        samples->shrink_to_fit();
        Store(file, size, time, samples);
        return samples;
    }

  private:
    struct TEntry {
        uintmax_t Size;
        std::filesystem::file_time_type Time;
        TGraphDayFile Samples;
        std::list<std::string>::iterator Order;  // its place in FOrder
    };

    void Store(const std::string& file, uintmax_t size, std::filesystem::file_time_type time,
               const TGraphDayFile& samples) {
        std::lock_guard<std::mutex> lock(FLock);
        Remove(file);
        if (samples->size() > kMaxSamples / 4) {
            return;
        }
        FOrder.push_front(file);
        FEntries.emplace(file, TEntry{size, time, samples, FOrder.begin()});
        FSamples += samples->size();
        while (FSamples > kMaxSamples) {
            const std::string oldest = FOrder.back();
            Remove(oldest);
        }
    }

    void Remove(const std::string& file) {
        auto it = FEntries.find(file);
        if (it != FEntries.end()) {
            FSamples -= it->second.Samples->size();
            FOrder.erase(it->second.Order);
            FEntries.erase(it);
        }
    }

    std::mutex FLock;  // guards the three members below
    std::unordered_map<std::string, TEntry> FEntries;
    std::list<std::string> FOrder;  // the names in FEntries, most recently used first
    size_t FSamples = 0;            // samples held by FEntries, at most kMaxSamples
};

}  // namespace

TGraphDayFile GraphDayFile(const std::string& filename) {
    static TDayFileCache cache;
    return cache.Get(filename);
}

std::vector<std::string> GraphDayFiles(const std::string& path, int32_t mIndex, TDateTime start,
                                       TDateTime end) {
    if (std::isnan(start) || std::isnan(end)) {
        return {};
    }
    const int64_t first = std::max(DayNumber(start), kFirstDay);
    const int64_t last = std::min(DayNumber(end), kLastDay);
    if (last - first >= kProbeDaysUpTo) {
        return ListDayFiles(path, mIndex, first, last);
    }
    std::vector<std::string> files;
    for (int64_t day = first; day <= last; ++day) {
        files.push_back(DayFileName(path, mIndex, static_cast<TDateTime>(day)));
    }
    return files;
}

TGraphSamples::TGraphSamples(const std::string& path, int32_t mIndex, TDateTime start,
                             TDateTime end, size_t keepLimit)
    : FFiles(GraphDayFiles(path, mIndex, start, end)), FStart(start), FEnd(end) {
    size_t held = 0;
    auto count = [&](const TGraphSample& s) {
        ++FCount;
        if (s.Value > FMaxValue) {
            FMaxValue = s.Value;
        }
        return true;
    };
    for (const std::string& file : FFiles) {
        TGraphDayFile day = GraphDayFile(file);
        if (!day) {
            continue;
        }
        InRange(*day, count);
        held += day->size();
        if (FInMemory && held > keepLimit) {
            FInMemory = false;
            std::vector<TGraphDayFile>().swap(FDays);
        }
        if (FInMemory) {
            FDays.push_back(std::move(day));
        }
    }
}

}  // namespace hox
