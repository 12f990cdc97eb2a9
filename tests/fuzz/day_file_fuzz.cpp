// Fuzz target for the day files: the one reader (ReadDayFile) and the day log
// (TDayLog). Whatever the file holds, the reader costs no more than its bytes
// and accounts for every counted record; a file that loads takes an append,
// and the file is then whole and reloads with the samples loaded plus the new
// one, and so again after a second append.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/field_codec.h"
#include "fuzz/fuzz_check.h"
#include "logging/day_file.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "support/temp_dir.h"

namespace {

// A sample as the file stores it: time stamp fields to the millisecond and
// the value's text with 15 significant digits.
std::string Stored(const hox::TLogSample& sample) {
    hox::TMemoryStream record;
    sample.WriteToStream(&record);
    return record.TakeBytes();
}

std::vector<std::string> StoredSamples(const hox::TDayLog& log) {
    std::vector<std::string> samples;
    for (const hox::TLogSample& sample : log) {
        samples.push_back(Stored(sample));
    }
    return samples;
}

// Reads the file as the reader sees it and checks what it reports; false
// when the header cannot be read.
bool CheckRead(const std::string& bytes, std::vector<hox::TLogSample>& samples,
               hox::TDayFileRead& read) {
    int64_t counted = 0;
    int64_t damaged = 0;
    int64_t behind = 0;
    int64_t calls = 0;
    int64_t lastOffset = -1;
    try {
        read = hox::ReadDayFile(bytes, [&](const hox::TDayFileRecord& record) {
            HOX_REQUIRE(record.Number == calls);
            HOX_REQUIRE(record.Offset > lastOffset &&
                        record.Offset < static_cast<int64_t>(bytes.size()));
            HOX_REQUIRE((record.Sample == nullptr) != (record.Problem == nullptr));
            lastOffset = record.Offset;
            ++calls;
            if (record.BehindCount) {
                HOX_REQUIRE(record.Sample != nullptr);
                ++behind;
            } else {
                HOX_REQUIRE(behind == 0);
                ++counted;
            }
            if (record.Problem != nullptr) {
                ++damaged;
            } else {
                samples.push_back(*record.Sample);
            }
        });
    } catch (const hox::EReadError&) {
        return false;
    } catch (const hox::EConvertError&) {
        return false;
    }
    HOX_REQUIRE(read.Damaged == damaged);
    HOX_REQUIRE(read.Behind == behind);
    HOX_REQUIRE(counted + read.Missing == std::max(read.Header.Count, 0));
    HOX_REQUIRE(read.Tail >= 0 && read.Tail <= static_cast<int64_t>(bytes.size()));
    // Each record call takes at least one byte of the file.
    HOX_REQUIRE(calls <= static_cast<int64_t>(bytes.size()));
    return true;
}

// The file must be whole after a save: every counted record readable, nothing
// behind them, and the samples those the list held.
void CheckSaved(const std::string& file, const std::vector<std::string>& expected) {
    std::vector<hox::TLogSample> samples;
    hox::TDayFileRead read;
    HOX_REQUIRE(CheckRead(hox::ReadFileBytes(file), samples, read));
    HOX_REQUIRE(read.Damaged == 0 && read.Missing == 0 && read.Behind == 0 && read.Tail == 0);

    hox::TDayLog reloaded;
    reloaded.LoadFromFile(file, true);
    HOX_REQUIRE(StoredSamples(reloaded) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const hox::test::TempDir dir;
    const std::string file = dir.Dir() + "Log/Monitor/12_2026_01_15_Monitor.log";
    std::filesystem::remove_all(dir.Path() + "/Log");
    std::filesystem::create_directories(dir.Path() + "/Log/Monitor");
    const std::string bytes(hox::fuzz::AsText(data, size));
    hox::WriteFileBytes(file, bytes);

    std::vector<hox::TLogSample> samples;
    hox::TDayFileRead read;
    const bool readable = CheckRead(bytes, samples, read);

    hox::TDateTime now = 0;
    hox::TDayLog log([&now] { return now; });
    try {
        log.LoadFromFile(file, true);
    } catch (const hox::EReadError&) {
        HOX_REQUIRE(!readable);
        return 0;
    } catch (const hox::EConvertError&) {
        HOX_REQUIRE(!readable);
        return 0;
    }
    HOX_REQUIRE(readable);
    HOX_REQUIRE(log.Count() == static_cast<int>(samples.size()));
    HOX_REQUIRE(log.Date() == read.Header.Date && log.MIndex() == read.Header.MIndex);
    std::vector<std::string> expected;
    for (int i = 0; i < log.Count(); ++i) {
        HOX_REQUIRE(log.Items(i).DateTime() == samples[i].DateTime());
        HOX_REQUIRE(log.Items(i).MIndex() == samples[i].MIndex());
        HOX_REQUIRE(log.Items(i).Value() == samples[i].Value());
        expected.push_back(Stored(samples[i]));
    }

    now = log.Date() + 0.5;
    log.AddLogEntry(log.MIndex(), 21.5);
    log.SaveChanges();
    expected.push_back(Stored(log.Items(log.Count() - 1)));
    CheckSaved(file, expected);

    now = log.Date() + 0.75;
    log.AddLogEntry(log.MIndex(), -3.25);
    log.SaveChanges();
    expected.push_back(Stored(log.Items(log.Count() - 1)));
    CheckSaved(file, expected);
    return 0;
}
