/*
 * Finds the day files of one monitor for a stretch of time and reads their samples into a count, a
 * maximum value and, up to a limit, a copy in memory. GraphDayFiles turns Start and Ende into
 * whole day numbers. It then either names the file of each day or, for a long range, lists the log
 * directory for the files that exist there. The TGraphSamples constructor keeps that file list and
 * passes each sample ReadFiles delivers through one callback that updates the count, the maximum
 * and the kept copy.
 */
#include "logging/uGraphSamples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/stream.h"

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
    // Truncation goes toward zero, so 12.75 gives day 12 and -0.5 gives day 0. Clamping to one
    // past each bound keeps the cast from overflowing on huge values or infinities, and a Start
    // beyond the last day stays above the capped end, so the range comes out empty.
    const double day = std::clamp(std::trunc(t), double(kFirstDay - 1), double(kLastDay + 1));
    return static_cast<int64_t>(day);
}

// A run of decimal digits, or -1.
int ParseDigits(std::string_view digits) {
    int value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') {
            return -1;
        }
        // The fields passed here are at most four characters long, so the value cannot overflow;
        // an empty field gives 0.
        value = value * 10 + (ch - '0');
    }
    return value;
}

std::vector<std::string> ListDayFiles(const std::string& path, int32_t mindex, int64_t first,
                                      int64_t last) {
    const std::string dir = IncludeTrailingPathDelimiter(path) + "Log/Monitor/";
    const std::string prefix = std::to_string(mindex) + "_";
    constexpr std::string_view kSuffix = "_Monitor.log";
    std::vector<std::pair<int64_t, std::string>> found;
    std::error_code ec;
    // An error while opening or reading the directory ends the loop through ec, keeping only what
    // was found before it, none if the directory could not be opened.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names shaped as prefix, ten date characters and suffix pass, for monitor 7
        // "7_YYYY_MM_DD_Monitor.log".
        if (name.size() != prefix.size() + 10 + kSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(kSuffix)) {
            continue;
        }
        const std::string_view date = std::string_view(name).substr(prefix.size(), 10);
        TDateTime day = 0;
        if (date[4] != '_' || date[7] != '_' ||
            !TryEncodeDate(ParseDigits(date.substr(0, 4)), ParseDigits(date.substr(5, 2)),
                           ParseDigits(date.substr(8, 2)), day)) {
            continue;
        }
        const int64_t number = static_cast<int64_t>(day);
        std::string file = DayFileName(path, mindex, day);
        // Comparing with the name DayFileName builds for that day keeps only files named exactly
        // as the probing branch would name them.
        if (number >= first && number <= last && file == dir + name) {
            found.emplace_back(number, std::move(file));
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

}  // namespace

std::vector<std::string> GraphDayFiles(const std::string& Path, int32_t MIndex, TDateTime Start,
                                       TDateTime Ende) {
    if (std::isnan(Start) || std::isnan(Ende)) {
        return {};
    }
    // Ende before Start makes last smaller than first, and both branches then return no file.
    const int64_t first = std::max(DayNumber(Start), kFirstDay);
    const int64_t last = std::min(DayNumber(Ende), kLastDay);
    // With first 100, last 499 is probed as 400 names, last 500 is listed; probing names every day
    // whether its file exists, listing returns only files found.
    if (last - first >= kProbeDaysUpTo) {
        return ListDayFiles(Path, MIndex, first, last);
    }
    std::vector<std::string> files;
    for (int64_t day = first; day <= last; ++day) {
        files.push_back(DayFileName(Path, MIndex, static_cast<TDateTime>(day)));
    }
    return files;
}

TGraphSamples::TGraphSamples(const std::string& Path, int32_t MIndex, TDateTime Start,
                             TDateTime Ende, size_t KeepLimit)
    : FFiles(GraphDayFiles(Path, MIndex, Start, Ende)), FStart(Start), FEnde(Ende) {
    ReadFiles([&](const TGraphSample& s) {
        // With KeepLimit 3 the fourth sample empties FKept and keeping stops for good; KeepLimit 0
        // keeps none. Swapping with an empty vector frees its storage, which clear would keep.
        if (FInMemory && FKept.size() == KeepLimit) {
            FInMemory = false;
            std::vector<TGraphSample>().swap(FKept);
        }
        if (FInMemory) {
            FKept.push_back(s);
        }
        // Count and maximum go on over every sample, kept or not.
        ++FCount;
        if (s.wert > FMaxWert) {
            FMaxWert = s.wert;
        }
        return true;
    });
}

}  // namespace hox
