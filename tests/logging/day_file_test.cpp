// Day files: the exact layout, the tolerant reader, and the appending writer
// that must leave the same bytes as the whole-file writer.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/field_codec.h"
#include "formats/regional.h"
#include "logging/day_file.h"
#include "os/errors.h"
#include "os/stream.h"
#include "support/day_files.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TempDir;

// Builds the four little-endian bytes of a 32-bit integer, lowest byte first. Negative values go
// through uint32_t, so they come out as two's complement: Le(258) gives 02 01 00 00, and Le(-1)
// gives four 0xFF bytes.
std::string Le(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// The 24-byte day file header is six integers: version, year, month, day, monitor index and record
// count. The count sits at bytes 20 to 23, which is where the append tests read or patch it.
std::string Header(int32_t version, int y, int m, int d, int32_t index, int32_t count) {
    return Le(version) + Le(y) + Le(m) + Le(d) + Le(index) + Le(count);
}

// A record is seven date and time integers, the monitor index and the text length (36 bytes in
// all), followed by the value text itself. The record for "21,5" is 36 + 4 = 40 bytes long.
std::string Record(int y, int mo, int d, int h, int mi, int s, int ms, int32_t index,
                   const std::string& text) {
    return Le(y) + Le(mo) + Le(d) + Le(h) + Le(mi) + Le(s) + Le(ms) + Le(index) +
           Le(static_cast<int32_t>(text.size())) + text;
}

// The date part and the time part are added, so one TDateTime holds both the day and the time of
// day.
TDateTime At(int y, int mo, int d, int h, int mi, int s, int ms) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

class DayFileTest : public ::testing::Test {
  protected:
    // The regional format is reset before and after each test, so a test that switches the decimal
    // separator leaves no trace in the next one.
    void SetUp() override { SetRegionalFormat(TRegionalFormat{}); }
    void TearDown() override { SetRegionalFormat(TRegionalFormat{}); }

    // Writes raw bytes under the temporary directory and returns the full path, so tests can
    // hand-craft files that the writer would never produce.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = FDir.Dir() + name;
        WriteFileBytes(path, bytes);
        return path;
    }

    TempDir FDir;
};

// The first case shows that the time of day is ignored. The second shows that a missing trailing
// separator is added, that month and day are zero-padded, and that a negative monitor index keeps
// its sign.
TEST_F(DayFileTest, FileNameOfTheDay) {
    EXPECT_EQ(DayFileName("/opt/hox/", 17, At(2022, 12, 29, 14, 3, 7, 0)),
              "/opt/hox/Log/Monitor/17_2022_12_29_Monitor.log");
    EXPECT_EQ(DayFileName("/opt/hox", -3, EncodeDate(2023, 1, 2)),
              "/opt/hox/Log/Monitor/-3_2023_01_02_Monitor.log");
}

// Under the ',' separator the value text is written with a comma. The header date comes from
// SetDate with its 9:00 time dropped, and the count is 2.
TEST_F(DayFileTest, SaveWritesTheLayoutByteForByte) {
    SetRegionalFormat(TRegionalFormat{','});
    TDayLog list;
    list.SetDate(At(2022, 12, 29, 9, 0, 0, 0));
    list.SetMIndex(17);
    list.Add(TLogSample(At(2022, 12, 29, 14, 3, 7, 123), 17, 21.5));
    list.Add(TLogSample(At(2022, 12, 29, 23, 59, 59, 999), 17, -0.25));
    const std::string path = FDir.Dir() + "Log/Monitor/17_2022_12_29_Monitor.log";
    list.SaveToFile(path);

    const std::string expected = Header(1, 2022, 12, 29, 17, 2) +
                                 Record(2022, 12, 29, 14, 3, 7, 123, 17, "21,5") +
                                 Record(2022, 12, 29, 23, 59, 59, 999, 17, "-0,25");
    const std::string bytes = ReadFileBytes(path);
    // 24 header bytes, then 36 + 4 bytes for "21,5" and 36 + 5 bytes for "-0,25".
    EXPECT_EQ(bytes.size(), 24u + 40u + 41u);
    EXPECT_EQ(bytes, expected);
    // Saving also records the path in the list.
    EXPECT_EQ(list.Filename(), path);
}

// The third sample carries monitor 6 while the list holds 5, so it checks that each record keeps
// its own index and does not take the header's.
TEST_F(DayFileTest, SaveAndLoadRoundTrip) {
    TDayLog list;
    list.SetDate(EncodeDate(2024, 2, 29));
    list.SetMIndex(5);
    list.Add(TLogSample(At(2024, 2, 29, 0, 0, 0, 1), 5, 65.5));
    list.Add(TLogSample(At(2024, 2, 29, 12, 30, 0, 0), 5, 1e-7));
    list.Add(TLogSample(At(2024, 2, 29, 12, 30, 10, 0), 6, 123456789.125));
    list.SaveToFile(FDir.Dir() + "d/f.log");

    TDayLog loaded;
    loaded.LoadFromFile(FDir.Dir() + "d/f.log", true);
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.MIndex(), 5);
    EXPECT_EQ(DateOf(loaded.Date()), EncodeDate(2024, 2, 29));
    for (int i = 0; i < 3; ++i) {
        // Times are stored to the millisecond, so the comparison allows half a millisecond of
        // difference; the values must survive their trip through text.
        EXPECT_NEAR(loaded.Items(i).DateTime(), list.Items(i).DateTime(), 0.5 / kMSecsPerDay);
        EXPECT_EQ(loaded.Items(i).MIndex(), list.Items(i).MIndex());
        EXPECT_DOUBLE_EQ(loaded.Items(i).Value(), list.Items(i).Value());
    }
}

// The reader keeps every record it can read and drops the rest.
TEST_F(DayFileTest, TolerantReader) {
    // Each of these records is 36 + 3 = 39 bytes long.
    const std::string r1 = Record(2023, 5, 1, 10, 0, 0, 0, 4, "1.5");
    const std::string r2 = Record(2023, 5, 1, 10, 0, 10, 0, 4, "2.5");
    const std::string r3 = Record(2023, 5, 1, 10, 0, 20, 0, 4, "3.5");
    struct TCase {
        const char* name;
        std::string bytes;
        std::vector<double> values;
    };
    // Cutting r3 at 38 bytes drops its last text byte, and cutting r2 at 34 bytes ends inside its
    // length field. A refused record in the middle does not stop the reading, because its length
    // still says where the next record starts. A count of zero, a negative count or an oversized
    // count does not hide whole records. Behind the count, a record of another day or another
    // monitor is not taken as a sample.
    const std::vector<TCase> cases = {
        {"complete", Header(1, 2023, 5, 1, 4, 3) + r1 + r2 + r3, {1.5, 2.5, 3.5}},
        {"third record cut off",
         Header(1, 2023, 5, 1, 4, 3) + r1 + r2 + r3.substr(0, 38),
         {1.5, 2.5}},
        {"cut inside the value length", Header(1, 2023, 5, 1, 4, 3) + r1 + r2.substr(0, 34), {1.5}},
        {"comma text under a point separator",
         Header(1, 2023, 5, 1, 4, 3) + r1 + Record(2023, 5, 1, 10, 0, 10, 0, 4, "21,5") + r3,
         {1.5, 3.5}},
        {"count 0: the record behind it is kept", Header(1, 2023, 5, 1, 4, 0) + r1, {1.5}},
        {"negative count", Header(1, 2023, 5, 1, 4, -2) + r1, {1.5}},
        {"version 5", Header(5, 2023, 5, 1, 4, 2) + r1 + r2, {1.5, 2.5}},
        {"count beyond the records", Header(1, 2023, 5, 1, 4, 0x7FFFFFFF) + r1 + r2, {1.5, 2.5}},
        {"more records than counted", Header(1, 2023, 5, 1, 4, 1) + r1 + r2, {1.5, 2.5}},
        {"behind the count, another day and monitor are not records",
         Header(1, 2023, 5, 1, 4, 1) + r1 + Record(2023, 5, 2, 10, 0, 0, 0, 4, "9") +
             Record(2023, 5, 1, 10, 0, 0, 0, 5, "9"),
         {1.5}},
        {"count beyond the records, stray bytes behind them",
         Header(1, 2023, 5, 1, 4, 0x7FFFFFFF) + r1 + "\x01\x02\x03",
         {1.5}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("t.log", c.bytes);
        TDayLog list;
        // None of these damaged bodies throws; the monitor index and the date still come from the
        // header.
        ASSERT_NO_THROW(list.LoadFromFile(path, true));
        EXPECT_EQ(list.MIndex(), 4);
        EXPECT_EQ(list.Date(), EncodeDate(2023, 5, 1));
        std::vector<double> values;
        for (const TLogSample& s : list)
            values.push_back(s.Value());
        EXPECT_EQ(values, c.values);
    }
}

TEST_F(DayFileTest, ReaderStopsAtTheEndOfTheBytes) {
    // A count the file cannot hold is damage reported once, whatever the
    // count: a read that can take no byte ends the walk.
    const std::string r1 = Record(2023, 5, 1, 10, 0, 0, 0, 4, "1.5");
    // The callback is called once for each record it reaches, read or damaged. A damaged record
    // has a null Sample and carries its Offset.
    int calls = 0;
    std::vector<int64_t> damagedAt;
    const TDayFileRead read =
        ReadDayFile(Header(1, 2023, 5, 1, 4, 0x7FFFFFFF) + r1 + "\x01\x02\x03",
                    [&](const TDayFileRecord& record) {
                        ++calls;
                        if (record.Sample == nullptr)
                            damagedAt.push_back(record.Offset);
                    });
    // One call for r1, and one for the damage at the stray bytes, after which the walk ends.
    EXPECT_EQ(calls, 2);
    // The damage starts right after the header and r1: 24 + 39 = 63.
    EXPECT_EQ(damagedAt, (std::vector<int64_t>{24 + static_cast<int64_t>(r1.size())}));
    EXPECT_EQ(read.Damaged, 1);
    // Counted records that were neither read nor reported as damaged: the count minus the one read
    // and the one damaged.
    EXPECT_EQ(read.Missing, 0x7FFFFFFF - 2);
    // The three stray bytes behind the last whole record.
    EXPECT_EQ(read.Tail, 3);
}

// One counted record as the field readers take it, one field after another:
// the definition of a record, which the reader follows with a shortcut of
// its own for the usual ones.
struct TFieldRecord {
    // The byte offset where the record starts, which is also where the next read resumes after a
    // failure.
    int64_t Offset = 0;
    // False when a field reader threw; Problem then holds its message, and Time, MIndex and Value
    // stay zero.
    bool Read = false;
    TDateTime Time = 0;
    int32_t MIndex = 0;
    double Value = 0;
    std::string Problem;
};

// Reads the counted records one field after another with the stream readers. It stops at the count
// or at the end of the bytes, and each record yields either its fields or the message of the
// exception that stopped it.
std::vector<TFieldRecord> ReadWithFieldReaders(const std::string& bytes) {
    TMemoryStream st(bytes);
    st.Seek(TDayLog::kCountOffset);
    const int32_t count = StreamReadInteger(st);
    std::vector<TFieldRecord> records;
    for (int32_t i = 0; i < count && st.Remaining() > 0; ++i) {
        TFieldRecord r;
        r.Offset = st.Position();
        try {
            const TDateTime time = StreamReadDateTime(st);
            const int32_t mindex = StreamReadInteger(st);
            r.Value = StreamReadFloat(st);
            // Time and index are stored only after the value has also been read, so a failed
            // record keeps all-zero fields, matching the reader's record without a sample.
            r.Time = time;
            r.MIndex = mindex;
            r.Read = true;
        } catch (const EError& e) {
            r.Problem = e.what();
        }
        records.push_back(r);
        // A failure that consumed no byte would fail again at the same place forever, so the walk
        // ends there. A failure that did consume bytes continues from wherever the stream stopped.
        if (!r.Read && st.Position() == r.Offset)
            break;
    }
    return records;
}

// Every counted record, usual or odd, comes out of the reader exactly as the
// field readers read it: the same time, index and value to the last bit, or
// the same problem, and the next record read from the same place.
TEST_F(DayFileTest, ReaderReadsEveryRecordAsTheFieldReadersDo) {
    // Each record list is run under both separators, so the same kind of text is read as a number
    // in one pass and refused in the other.
    for (char separator : {'.', ','}) {
        TRegionalFormat format;
        format.DecimalSeparator = separator;
        SetRegionalFormat(format);
        const std::string sep(1, separator);
        // The value texts cover negative zero, long fractions, 9007199254740993 (one above 2^53,
        // which a double cannot hold exactly, so the rounding must agree to the bit), a plus sign,
        // an exponent, the other separator, a non-ASCII byte and empty text. The date fields
        // include out-of-range years, months, hours and milliseconds, and 29 February in a
        // non-leap year. Near the end come a negative length and a record cut short.
        const std::vector<std::string> records = {
            Record(2023, 5, 1, 0, 0, 0, 0, 4, "21" + sep + "5"),
            Record(2023, 5, 1, 23, 59, 59, 999, 4, "-0" + sep + "25"),
            Record(2023, 5, 1, 10, 0, 0, 0, 7, "-0"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "55" + sep + "1234567890123"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "9007199254740993"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "12345678901234567890"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "+3"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "1" + sep + "5E-6"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "21" + std::string(sep == "." ? "," : ".") + "5"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "21\xB2"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, ""),
            Record(2023, 5, 2, 10, 0, 0, 0, 4, "2"),  // another day, then back
            Record(2023 + 0x10000, 5 + 0x30000, 1, 10, 0x10000, 0, 0, 4, "3"),
            Record(2023, 5, 1, 24, 0, 0, 0, 4, "4"),
            Record(2023, 5, 1, 10, 0, 0, 1000, 4, "5"),
            Record(2023, 13, 1, 10, 0, 0, 0, 4, "6"),  // read on from inside it
            Record(2023, 2, 29, 10, 0, 0, 0, 4, "7"),
            Le(2023) + Le(5) + Le(1) + Le(10) + Le(0) + Le(0) + Le(0) + Le(4) + Le(-1) + "8",
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "9"),
            Record(2023, 5, 1, 10, 0, 0, 0, 4, "10").substr(0, 38),
        };
        // The header counts every record, so each one is a counted record that the field readers
        // also visit.
        std::string bytes = Header(1, 2023, 5, 1, 4, static_cast<int32_t>(records.size()));
        for (const std::string& r : records)
            bytes += r;
        SCOPED_TRACE(std::string("separator ") + separator);

        const std::vector<TFieldRecord> expected = ReadWithFieldReaders(bytes);
        std::vector<TFieldRecord> got;
        ReadDayFile(bytes, [&](const TDayFileRecord& record) {
            // The field readers only walk counted records, so records that the reader reports
            // behind the count are left out of the comparison.
            if (record.BehindCount)
                return;
            TFieldRecord r;
            r.Offset = record.Offset;
            r.Read = record.Sample != nullptr;
            if (r.Read) {
                r.Time = record.Sample->DateTime();
                r.MIndex = record.Sample->MIndex();
                r.Value = record.Sample->Value();
            } else {
                r.Problem = record.Problem;
            }
            got.push_back(r);
        });
        ASSERT_EQ(got.size(), expected.size());
        int read = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("record at " + std::to_string(expected[i].Offset));
            EXPECT_EQ(got[i].Offset, expected[i].Offset);
            EXPECT_EQ(got[i].Read, expected[i].Read);
            // memcmp compares bit patterns, so a 0 against a -0, which EXPECT_EQ would accept,
            // counts as a difference.
            EXPECT_EQ(std::memcmp(&got[i].Time, &expected[i].Time, sizeof(TDateTime)), 0);
            EXPECT_EQ(got[i].MIndex, expected[i].MIndex);
            EXPECT_EQ(std::memcmp(&got[i].Value, &expected[i].Value, sizeof(double)), 0)
                << got[i].Value << " instead of " << expected[i].Value;
            EXPECT_EQ(got[i].Problem, expected[i].Problem);
            read += got[i].Read;
        }
        // Both kinds are in the file: records read and records refused.
        EXPECT_GE(read, 10);
        EXPECT_GE(static_cast<int>(got.size()) - read, 5);
    }
}

TEST_F(DayFileTest, HeaderErrorsRaise) {
    // A well-formed 24-byte header, from which the first case cuts one byte.
    const std::string full = Header(1, 2023, 5, 1, 4, 0);
    struct TCase {
        const char* name;
        std::string bytes;
        bool convert;  // EConvertError rather than EReadError
    };
    const std::vector<TCase> cases = {
        {"23 bytes", full.substr(0, 23), false},
        {"empty", "", false},
        {"month 13", Header(1, 2023, 13, 1, 4, 0), true},
        {"30 February", Header(1, 2023, 2, 30, 4, 0), true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("h.log", c.bytes);
        TDayLog list;
        // The sample added beforehand shows that a load with clear set empties the list even when
        // the header then throws.
        list.Add(TLogSample(1.0, 1, 1.0));
        if (c.convert)
            EXPECT_THROW(list.LoadFromFile(path, true), EConvertError);
        else
            EXPECT_THROW(list.LoadFromFile(path, true), EReadError);
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST_F(DayFileTest, LoadWithoutClearAppendsAndMissingFileKeepsList) {
    const std::string path =
        Write("a.log", Header(1, 2023, 5, 2, 8, 1) + Record(2023, 5, 2, 1, 0, 0, 0, 8, "7"));
    TDayLog list;
    list.SetDate(EncodeDate(2023, 5, 1));
    list.SetMIndex(3);
    list.Add(TLogSample(At(2023, 5, 1, 1, 0, 0, 0), 3, 1.0));

    // A missing file is not an error, and with clear set the list still keeps its sample and its
    // index.
    list.LoadFromFile(FDir.Dir() + "missing.log", true);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.MIndex(), 3);

    // With clear false the record is appended after the existing one, while the header's monitor
    // index and date replace the list's.
    list.LoadFromFile(path, false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).Value(), 1.0);
    EXPECT_EQ(list.Items(1).Value(), 7.0);
    EXPECT_EQ(list.MIndex(), 8);
    EXPECT_EQ(list.Date(), EncodeDate(2023, 5, 2));
}

TEST_F(DayFileTest, MaxAndMinAreBounded) {
    struct TCase {
        std::vector<double> values;
        double max, min;
    };
    // The maximum starts from 0 and the minimum from 9999. An empty list therefore gives 0 and
    // 9999, all-negative values leave the maximum at 0, and 12000 leaves the minimum at 9999.
    const std::vector<TCase> cases = {
        {{}, 0.0, 9999.0},
        {{-3.5, -1.0}, 0.0, -3.5},
        {{12000.0}, 12000.0, 9999.0},
        {{4.0, 80.5, 20.0}, 80.5, 4.0},
    };
    for (const TCase& c : cases) {
        TDayLog list;
        for (double v : c.values)
            list.Add(TLogSample(0.0, 1, v));
        EXPECT_EQ(list.GetMaxValue(), c.max);
        EXPECT_EQ(list.GetMinValue(), c.min);
    }
}

TEST_F(DayFileTest, AddLogEntryStampsWithTheClock) {
    TDateTime now = At(2023, 7, 14, 8, 15, 30, 250);
    // The clock is injected as a callable, and the lambda captures now by reference, so moving now
    // between entries moves the stamp.
    TDayLog list([&] { return now; });
    list.AddLogEntry(9, 42.0);
    // Adds ten seconds as a fraction of a day.
    now += 10.0 / 86400.0;
    list.AddLogEntry(9, 43.0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).DateTime(), At(2023, 7, 14, 8, 15, 30, 250));
    EXPECT_EQ(list.Items(1).MIndex(), 9);
    EXPECT_EQ(list.Items(1).Value(), 43.0);
    // An index past the last item throws instead of reading out of bounds.
    EXPECT_THROW(list.Items(2), ERangeError);
}

// The appending writer, fed step by step, leaves exactly the bytes that the
// whole-file writer produces from the same list.
class AppendTest : public DayFileTest {
  protected:
    void SetUp() override {
        DayFileTest::SetUp();
        // The same path that DayFileName builds for monitor 7 on 10 March 2023.
        FPath = FDir.Dir() + "Log/Monitor/7_2023_03_10_Monitor.log";
    }

    // FSerial carries over between calls, so each new sample is one second after the previous one
    // and has the value FSerial * 0.1. Resetting FSerial makes a list receive the same samples
    // again.
    void AddSamples(TDayLog& list, int n) {
        for (int i = 0; i < n; ++i) {
            ++FSerial;
            list.Add(
                TLogSample(At(2023, 3, 10, 12, 0, 0, 0) + FSerial / 86400.0, 7, FSerial * 0.1));
        }
    }

    // What the whole-file writer makes of the list, written elsewhere.
    std::string WholeFile(const TDayLog& list) {
        // SaveToFile records its path in the list it saves, so a copy is saved instead, leaving
        // the append state of the list under test as it was.
        TDayLog copy;
        copy.SetDate(list.Date());
        copy.SetMIndex(list.MIndex());
        for (const TLogSample& s : list)
            copy.Add(s);
        const std::string other = FDir.Dir() + "whole/copy.log";
        copy.SaveToFile(other);
        return ReadFileBytes(other);
    }

    std::string FPath;
    int FSerial = 0;
};

TEST_F(AppendTest, StaysIdenticalToTheWholeFileWriter) {
    TDayLog list;
    list.SetDate(EncodeDate(2023, 3, 10));
    list.SetMIndex(7);
    list.SaveChanges(FPath);  // an empty day still gets its file
    EXPECT_EQ(ReadFileBytes(FPath), Header(1, 2023, 3, 10, 7, 0));

    // The batches include a save with nothing new (0) and a large one (30). The reload after each
    // save checks that the header count kept up with the list.
    for (int n : {1, 1, 5, 0, 2, 30}) {
        AddSamples(list, n);
        list.SaveChanges(FPath);
        TDayLog reference;
        reference.LoadFromFile(FPath, true);
        ASSERT_EQ(reference.Count(), list.Count());
    }
    const std::string appended = ReadFileBytes(FPath);

    TDayLog copy;
    copy.LoadFromFile(FPath, true);
    // The final file is compared byte for byte with what the whole-file writer makes of the same
    // samples.
    EXPECT_EQ(appended, WholeFile(copy));
}

// A list restored from its file goes on appending to it.
TEST_F(AppendTest, ContinuesALoadedFile) {
    TDayLog first;
    first.SetDate(EncodeDate(2023, 3, 10));
    first.SetMIndex(7);
    AddSamples(first, 3);
    first.SaveToFile(FPath);

    TDayLog second;
    second.LoadFromFile(FPath, true);
    AddSamples(second, 2);
    // second added serials 4 and 5; resetting to 3 gives first those same two samples, so first
    // describes the file that second should leave.
    FSerial = 3;
    AddSamples(first, 2);
    second.SaveChanges(FPath);
    EXPECT_EQ(ReadFileBytes(FPath), WholeFile(first));
}

// Appending must not write the earlier records again: a byte changed on disk
// inside an earlier record survives the next save.
TEST_F(AppendTest, WritesOnlyTheNewRecords) {
    TDayLog list;
    list.SetDate(EncodeDate(2023, 3, 10));
    list.SetMIndex(7);
    AddSamples(list, 2);
    list.SaveChanges(FPath);
    std::string bytes = ReadFileBytes(FPath);
    // 28 bytes into the record are the seven date and time integers, so this byte is the first
    // byte of the monitor index.
    const size_t marker = 24 + 28;  // monitor index of the first record
    bytes[marker] = 99;
    WriteFileBytes(FPath, bytes);

    AddSamples(list, 1);
    list.SaveChanges(FPath);
    const std::string after = ReadFileBytes(FPath);
    EXPECT_EQ(after[marker], 99);
    // The count at bytes 20 to 23 now covers the third record, even though the earlier bytes were
    // left as they were.
    EXPECT_EQ(after.substr(20, 4), Le(3));
}

// A crash between writing records and the count leaves a tail behind the
// counted records; the next append cuts it off before writing.
TEST_F(AppendTest, CutsATornTail) {
    TDayLog list;
    list.SetDate(EncodeDate(2023, 3, 10));
    list.SetMIndex(7);
    AddSamples(list, 4);
    list.SaveChanges(FPath);
    const std::string torn =
        ReadFileBytes(FPath) + Record(2023, 3, 10, 23, 0, 0, 0, 7, "123456789").substr(0, 40);
    WriteFileBytes(FPath, torn);

    TDayLog restored;
    restored.LoadFromFile(FPath, true);
    // The partial record is not read as a sample.
    EXPECT_EQ(restored.Count(), 4);

    // Both the list that wrote the file and a list restored from it must find the tail and cut it
    // off.
    for (TDayLog* l : {&list, &restored}) {
        // The previous pass repaired the file, so the torn bytes are put back each time.
        WriteFileBytes(FPath, torn);
        // Both lists receive the same fifth sample.
        FSerial = 4;
        AddSamples(*l, 1);
        // The old copy is removed, so the check below sees what this save wrote.
        std::filesystem::remove(FPath + ".damaged");
        // Drains earlier notes, so only the notes of this save are compared.
        l->TakeNotes();
        l->SaveChanges(FPath);
        EXPECT_EQ(ReadFileBytes(FPath), WholeFile(*l));
        EXPECT_EQ(ReadFileBytes(FPath + ".damaged"), torn) << "what is cut is kept";
        EXPECT_EQ(l->TakeNotes(),
                  std::vector<std::string>{FPath +
                                           ": 40 bytes behind the last whole record cut off; the "
                                           "file as it was is in " +
                                           FPath + ".damaged"});
    }
}

// An append whose count did not follow leaves whole records behind the count
// (or a flipped bit lowers the count): they are samples, kept on load, and the
// next save writes the count that covers them.
TEST_F(AppendTest, KeepsWholeRecordsBehindTheCount) {
    TDayLog list;
    list.SetDate(EncodeDate(2023, 3, 10));
    list.SetMIndex(7);
    AddSamples(list, 50);
    list.SaveChanges(FPath);
    std::string bytes = ReadFileBytes(FPath);
    // The count is lowered to 10 while 50 whole records follow it.
    bytes.replace(20, 4, Le(10));
    WriteFileBytes(FPath, bytes);

    TDayLog restored;
    restored.LoadFromFile(FPath, true);
    ASSERT_EQ(restored.Count(), 50);
    EXPECT_EQ(restored.TakeNotes(),
              std::vector<std::string>{FPath + ": 40 records behind the count kept"});
    AddSamples(restored, 1);
    restored.SaveChanges(FPath);
    EXPECT_EQ(ReadFileBytes(FPath), WholeFile(restored));
    EXPECT_FALSE(FileExists(FPath + ".damaged")) << "nothing was cut";
}

// Records the list could not read are not overwritten: the old file is kept
// beside the new one.
TEST_F(AppendTest, KeepsAFileWithUnreadableRecords) {
    std::filesystem::create_directories(FDir.Dir() + "Log/Monitor");
    // Under the default regional format the comma text is refused and the point text is read, so
    // one counted record cannot be loaded.
    const std::string original = Header(1, 2023, 3, 10, 7, 2) +
                                 Record(2023, 3, 10, 1, 0, 0, 0, 7, "1,5") +
                                 Record(2023, 3, 10, 1, 0, 10, 0, 7, "2.5");
    Write("Log/Monitor/7_2023_03_10_Monitor.log", original);

    TDayLog list;
    list.LoadFromFile(FPath, true);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.TakeNotes(), std::vector<std::string>{FPath + ": 1 damaged records skipped"});
    AddSamples(list, 1);
    list.SaveChanges(FPath);
    EXPECT_EQ(list.TakeNotes(),
              std::vector<std::string>{FPath + " held records that could not be read: moved to " +
                                       FPath + ".damaged and written afresh"});
    EXPECT_EQ(ReadFileBytes(FPath + ".damaged"), original);
    EXPECT_EQ(ReadFileBytes(FPath), WholeFile(list));
}

// A file in another valid form (version 5) is rewritten once in the standard
// form, losing nothing; no ".damaged" copy is needed.
TEST_F(AppendTest, RewritesAFileOfAnotherForm) {
    std::filesystem::create_directories(FDir.Dir() + "Log/Monitor");
    Write("Log/Monitor/7_2023_03_10_Monitor.log",
          Header(5, 2023, 3, 10, 7, 1) + Record(2023, 3, 10, 1, 0, 0, 0, 7, "1.50"));
    TDayLog list;
    list.LoadFromFile(FPath, true);
    AddSamples(list, 1);
    list.SaveChanges(FPath);
    EXPECT_FALSE(FileExists(FPath + ".damaged"));
    const std::string bytes = ReadFileBytes(FPath);
    // The header is rewritten as version 1 with a count of 2, keeping the loaded record and adding
    // the new one.
    EXPECT_EQ(bytes.substr(0, 24), Header(1, 2023, 3, 10, 7, 2));
    EXPECT_EQ(bytes, WholeFile(list));
}

// The file was replaced behind the list's back (its count is not the one the
// list wrote): the list writes the whole file rather than patching a stranger.
TEST_F(AppendTest, RewritesAFileChangedBehindItsBack) {
    TDayLog list;
    list.SetDate(EncodeDate(2023, 3, 10));
    list.SetMIndex(7);
    AddSamples(list, 3);
    list.SaveChanges(FPath);
    // The file now counts 0 records instead of the 3 that the list wrote.
    WriteFileBytes(FPath, Header(1, 2023, 3, 10, 7, 0));
    AddSamples(list, 1);
    list.SaveChanges(FPath);
    EXPECT_EQ(ReadFileBytes(FPath), WholeFile(list));
}

}  // namespace
}  // namespace hox

namespace hox {
namespace {

class DayFileCandidatesTest : public DayFilesTest {};

// A long range lists the directory: each monitor gets its own days of the
// range in order, however similar the names ("1_" and "12_"); a short range
// names every day, file or not.
TEST_F(DayFileCandidatesTest, LongRangesListEachMonitorsOwnDays) {
    // Turns a date into a whole day number, the integer part of the TDateTime.
    const auto day = [](int y, int m, int d) { return static_cast<int64_t>(EncodeDate(y, m, d)); };
    const struct {
        int32_t mindex;
        int64_t day;
    } files[] = {{1, day(2020, 5, 1)},   {12, day(2020, 5, 1)}, {1, day(2019, 1, 1)},
                 {12, day(2022, 3, 4)},  {1, day(2021, 7, 9)},  {2, day(2020, 6, 1)},
                 {1, day(2018, 12, 31)}, {1, day(2023, 1, 1)}};
    for (const auto& f : files) {
        // One sample at noon of each day.
        WriteDay(f.mindex, {{static_cast<TDateTime>(f.day) + 0.5, 1.0}});
    }
    // A file under the monitor 1 prefix that is not a day file must not be listed.
    WriteFileBytes(FDir + "Log/Monitor/1_notes.txt", "not a day file");

    // The range is inclusive at both ends: 2019-01-01 is listed, while 2018-12-31 and 2023-01-01
    // fall outside it. Monitor 12's files do not appear under monitor 1.
    TDayFileCandidates candidates(FDir, {1, 12}, day(2019, 1, 1), day(2022, 12, 31));
    EXPECT_EQ(candidates.Of(1),
              (std::vector<int64_t>{day(2019, 1, 1), day(2020, 5, 1), day(2021, 7, 9)}));
    EXPECT_EQ(candidates.Of(12), (std::vector<int64_t>{day(2020, 5, 1), day(2022, 3, 4)}));
    // Monitor 2 was not given to the constructor above, so it is queried through the
    // single-monitor function.
    EXPECT_EQ(DayFileCandidates(FDir, 2, day(2019, 1, 1), day(2022, 12, 31)),
              (std::vector<int64_t>{day(2020, 6, 1)}));

    // Seven days is short enough that every day is named, whether or not it has a file.
    const std::vector<int64_t> week = DayFileCandidates(FDir, 1, day(2020, 4, 28), day(2020, 5, 4));
    EXPECT_EQ(week.size(), 7u);
    EXPECT_EQ(week.front(), day(2020, 4, 28));
}

}  // namespace
}  // namespace hox
