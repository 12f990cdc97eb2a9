// Fuzz target for the day files: the one reader (ReadDayFile) and the day log
// (TDayLog). Whatever the file holds, the reader costs no more than its bytes,
// reads each counted record exactly as the field readers do and accounts for
// every one; a file that loads takes an append, and the file is then whole
// and reloads with the samples loaded plus the new one, and so again after a
// second append.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/field_codec.h"
#include "fuzz/fuzz_check.h"
#include "logging/day_file.h"
#include "os/errors.h"
#include "os/stream.h"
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

// A sample to the last bit of its time and value.
std::string Bits(const hox::TLogSample& sample) {
    const double time = sample.DateTime();
    const int32_t mindex = sample.MIndex();
    const double value = sample.Value();
    std::string bits(sizeof time + sizeof mindex + sizeof value, '\0');
    std::memcpy(bits.data(), &time, sizeof time);
    std::memcpy(bits.data() + sizeof time, &mindex, sizeof mindex);
    std::memcpy(bits.data() + sizeof time + sizeof mindex, &value, sizeof value);
    return bits;
}

// The counted records as the field readers take them, one field after
// another: a sample, or the reader's problem text, and where each starts.
// The reader reads the usual records by a shortcut and must agree.
struct TFieldRecord {
    int64_t Offset;
    std::string Result;  // the sample's Bits, or the problem
};

std::vector<TFieldRecord> ReadWithFieldReaders(const std::string& bytes) {
    hox::TMemoryStream st(bytes);
    st.Seek(hox::TDayLog::kCountOffset);
    const int32_t count = hox::StreamReadInteger(st);
    std::vector<TFieldRecord> records;
    for (int32_t i = 0; i < count && st.Remaining() > 0; ++i) {
        TFieldRecord r{st.Position(), ""};
        bool read = false;
        try {
            const hox::TDateTime time = hox::StreamReadDateTime(st);
            const int32_t mindex = hox::StreamReadInteger(st);
            r.Result = Bits(hox::TLogSample(time, mindex, hox::StreamReadFloat(st)));
            read = true;
        } catch (const hox::EError& e) {
            r.Result = e.what();
        }
        records.push_back(r);
        if (!read && st.Position() == r.Offset) {
            break;
        }
    }
    return records;
}

// Reads the file as the reader sees it and checks what it reports; false
// when the header cannot be read.
bool CheckRead(const std::string& bytes, std::vector<hox::TLogSample>& samples,
               hox::TDayFileRead& read) {
    std::vector<TFieldRecord> fieldRecords;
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
            if (!record.BehindCount) {
                fieldRecords.push_back(
                    {record.Offset, record.Sample ? Bits(*record.Sample) : record.Problem});
            }
        });
    } catch (const hox::EReadError&) {
        return false;
    } catch (const hox::EConvertError&) {
        return false;
    }
    const std::vector<TFieldRecord> expected = ReadWithFieldReaders(bytes);
    HOX_REQUIRE(fieldRecords.size() == expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        HOX_REQUIRE(fieldRecords[i].Offset == expected[i].Offset);
        HOX_REQUIRE(fieldRecords[i].Result == expected[i].Result);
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
