// Reduced history answers (Points) read from day indexes give what the raw
// day files give: the same buckets, least and greatest, averages within a
// relative 1e-12, for random ranges and Points over days with gaps, damaged
// records, records behind the count, a clock set back and a change to
// summer time; whether the indexes are there, stale, cut short or of a
// future version, and whether the files are in memory or read cold (which
// asks for them ahead). Europe/Berlin time.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/field_codec.h"
#include "logging/day_index.h"
#include "logging/index_builder.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/day_files.h"
#include "webserver/history_api.h"
#include "webserver/history_time_zone.h"

namespace hox {
namespace {

class HistoryIndexTest : public DayFilesTest {
  protected:
    // Twenty days around the change to summer time on 29 March 2026, of
    // monitors 12 and 13, every 40 s with some days irregular.
    void WriteDays() {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> value(-50.0, 150.0);
        for (int32_t mindex : {12, 13}) {
            for (int d = 0; d < 20; ++d) {
                const TDateTime day = At(2026, 3, 20) + d;
                if (mindex == 13 && d == 4) {
                    continue;  // no day file
                }
                TMemoryStream records;
                int count = 0;
                for (int i = 0; i < 2160; ++i) {
                    if (d == 2 && i > 500 && i < 1500) {
                        continue;  // a gap of eleven hours
                    }
                    TDateTime time = day + i * 40.0 / 86400;
                    if (d == 6 && i >= 1000) {
                        time -= 1.0 / 24;  // the clock set back an hour
                    }
                    // Values with few digits, as monitors give them, and some
                    // with many.
                    const double v =
                        i % 7 == 0 ? value(random) : std::round(value(random) * 10) / 10;
                    if (d == 8 && i == 700) {
                        StreamWriteDateTime(records, time);
                        StreamWriteInteger(records, mindex);
                        StreamWriteString(records, "no number");
                    } else {
                        TLogSample(time, mindex, v).WriteToStream(&records);
                    }
                    ++count;
                }
                TMemoryStream file;
                StreamWriteInteger(file, 1);
                StreamWriteDate(file, day);
                StreamWriteInteger(file, mindex);
                // Day 10's last records were appended without their count.
                StreamWriteInteger(file, d == 10 ? count - 30 : count);
                std::string bytes = file.TakeBytes() + records.TakeBytes();
                const std::string path = DayFileName(FDir, mindex, day);
                ForceDirectories(ExtractFilePath(path));
                WriteFileBytes(path, bytes);
            }
        }
    }

    void BuildIndexes() {
        for (const TIndexMonth& month : ListIndexMonths(FDir, At(2030, 1, 1))) {
            RebuildMonthIndex(FDir, month);
        }
    }

    nlohmann::json Answer(TDateTime start, TDateTime end, int points) {
        THistoryQuery q;
        q.Series = {{12, "Kessel", "°", 0.1}, {13, "Puffer", "°", 0.1}};
        q.Start = start;
        q.End = end;
        q.Points = points;
        auto source = MakeHistoryBody(std::move(q), FDir, {});
        std::string body;
        for (std::string piece;; piece.clear()) {
            source->NextPiece(piece);
            if (piece.empty()) {
                break;
            }
            body += piece;
        }
        return nlohmann::json::parse(body);
    }

    // Drops the day files and indexes from the page cache (where it holds
    // them: not on tmpfs).
    void Evict() const {
        sync();
        for (const auto& e : std::filesystem::recursive_directory_iterator(FDir)) {
            const int fd = open(e.path().c_str(), O_RDONLY);
            if (fd >= 0) {
                posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                close(fd);
            }
        }
    }

    std::string IndexPath(int32_t mindex, int month) const {
        return MonthIndexName(FDir, mindex, At(2026, month, 1));
    }
};

// The same buckets, least and greatest; averages within 1e-12 relative.
void ExpectSameAnswer(const nlohmann::json& raw, const nlohmann::json& indexed,
                      const std::string& what) {
    ASSERT_EQ(raw["Series"].size(), indexed["Series"].size()) << what;
    for (size_t s = 0; s < raw["Series"].size(); ++s) {
        const nlohmann::json& a = raw["Series"][s]["Points"];
        const nlohmann::json& b = indexed["Series"][s]["Points"];
        ASSERT_EQ(a.size(), b.size()) << what;
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i][0], b[i][0]) << what << " bucket " << i;
            ASSERT_EQ(a[i][1].get<double>(), b[i][1].get<double>()) << what << " bucket " << i;
            ASSERT_EQ(a[i][3].get<double>(), b[i][3].get<double>()) << what << " bucket " << i;
            const double avgA = a[i][2].get<double>();
            const double avgB = b[i][2].get<double>();
            ASSERT_LE(std::fabs(avgA - avgB), 1e-12 * std::max(std::fabs(avgA), 1e-300))
                << what << " bucket " << i;
        }
    }
}

TEST_F(HistoryIndexTest, IndexedAnswersEqualRawOnes) {
    WriteDays();
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(At(2026, 3, 19), At(2026, 4, 10));
    std::uniform_int_distribution<int> points(1, 1200);
    struct TQuery {
        TDateTime Start, End;
        int Points;
    };
    std::vector<TQuery> queries = {{At(2026, 3, 1), At(2026, 5, 1), 800},
                                   {At(2026, 3, 29), At(2026, 3, 30), 800},
                                   {At(2026, 3, 22, 5, 30), At(2026, 3, 22, 6), 3}};
    for (int i = 0; i < 40; ++i) {
        TDateTime a = at(random), b = at(random);
        queries.push_back({std::min(a, b), std::max(a, b), points(random)});
    }
    std::vector<nlohmann::json> raw;
    for (const TQuery& q : queries) {
        raw.push_back(Answer(q.Start, q.End, q.Points));
    }

    BuildIndexes();
    const std::string march = ReadFileBytes(IndexPath(12, 3));
    std::string future = march;
    future[8] = 9;
    struct TVariant {
        const char* name;
        std::function<void()> apply;
        bool cold = false;  // each answer reads the files from the device
    };
    const TVariant variants[] = {
        {"built", [] {}},
        {"not in memory", [] {}, true},
        {"cut short", [&] { WriteFileBytes(IndexPath(12, 3), march.substr(0, march.size() - 7)); }},
        {"future version", [&] { WriteFileBytes(IndexPath(12, 3), future); }},
        {"deleted", [&] { RemoveFile(IndexPath(12, 3)); }},
        // Last: the day file changes under the index that was built.
        {"stale",
         [&] {
             WriteFileBytes(IndexPath(12, 3), march);
             const std::string path = DayFileName(FDir, 12, At(2026, 3, 25));
             std::string bytes = ReadFileBytes(path);
             const size_t value = bytes.size() - 3;  // in the last record's value text
             bytes[value] = bytes[value] == '1' ? '2' : '1';
             WriteFileBytes(path, bytes);
         }},
    };
    for (const TVariant& variant : variants) {
        variant.apply();
        if (std::string(variant.name) == "stale") {
            raw.clear();
            RemoveFile(IndexPath(12, 3));
            for (const TQuery& q : queries) {
                raw.push_back(Answer(q.Start, q.End, q.Points));
            }
            WriteFileBytes(IndexPath(12, 3), march);
        }
        for (size_t i = 0; i < queries.size(); ++i) {
            if (variant.cold) {
                Evict();
            }
            ExpectSameAnswer(raw[i], Answer(queries[i].Start, queries[i].End, queries[i].Points),
                             std::string(variant.name) + " query " + std::to_string(i));
        }
    }
}

TEST_F(HistoryIndexTest, WholeDaysComeFromTheIndex) {
    WriteDay(12, {{At(2026, 3, 2, 1), 5.0}, {At(2026, 3, 2, 2), 7.0}});
    BuildIndexes();
    // An index that claims another greatest value, with the day file's stamp:
    // a bucket holding the whole day takes it from there.
    std::vector<std::optional<TDayIndex>> days(31);
    days[1] = BuildDayIndex(DayFileName(FDir, 12, At(2026, 3, 2)));
    days[1]->Total.Max = 1000.0;
    WriteMonthIndex(IndexPath(12, 3), 12, 2026, 3, days);
    const nlohmann::json answer = Answer(At(2026, 3, 1), At(2026, 3, 5), 1);
    ASSERT_EQ(answer["Series"][0]["Points"].size(), 1u);
    EXPECT_EQ(answer["Series"][0]["Points"][0][3].get<double>(), 1000.0);
}

}  // namespace
}  // namespace hox
