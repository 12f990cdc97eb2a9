// A month graph drawn from day files nobody has read yet, as a request gets
// it (PNG, decoded with libpng), against the polyline that the samples give
// when each record is read field by field, the way a record is defined: the
// curve must be the same pixel for pixel, also when drawn again from the
// parsed day files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/graphs_decode.h"
#include "formats/field_codec.h"
#include "graphics/image_codecs.h"
#include "graphs/render.h"
#include "os/errors.h"
#include "os/stream.h"
#include "support/day_files.h"

namespace hox {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 400;
constexpr int32_t kMonitor = 12;
constexpr int kDays = 31;
constexpr int kSamplesPerDay = 720;  // every two minutes: many samples per pixel column
const TDateTime kFirstDay = EncodeDate(2023, 3, 1);

std::string Le(int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

std::string Record(TDateTime time, const std::string& text) {
    const TCalendarDate d = DecodeDate(time);
    const TTimeOfDay t = DecodeTime(time);
    return Le(d.Year) + Le(d.Month) + Le(d.Day) + Le(t.Hour) + Le(t.Minute) + Le(t.Second) +
           Le(t.Millisecond) + Le(kMonitor) + Le(static_cast<int32_t>(text.size())) + text;
}

// A boiler temperature with burner cycles, dips below 0 and peaks above the
// scale, with up to 15 significant digits.
double Value(int64_t n) {
    const double t = static_cast<double>(n) / kSamplesPerDay;
    return 40 + 35 * std::sin(t * 2 * M_PI) + 12 * std::sin(t * 2 * M_PI * 30) +
           static_cast<double>(n * 7919 % 1000) / 700;
}

// The samples of the range read from the day files record by record with the
// field readers, as the files define them.
std::vector<double> ValuesByFieldReaders(const std::string& dir, TDateTime start, TDateTime end) {
    std::vector<double> values;
    for (int day = 0; day < kDays; ++day) {
        TMemoryStream st(ReadFileBytes(DayFileName(dir, kMonitor, kFirstDay + day)));
        st.Seek(20);
        const int32_t count = StreamReadInteger(st);
        for (int32_t i = 0; i < count && st.Remaining() > 0; ++i) {
            const int64_t at = st.Position();
            try {
                const TDateTime time = StreamReadDateTime(st);
                StreamReadInteger(st);
                const double value = StreamReadFloat(st);
                if (time >= start && time <= end)
                    values.push_back(value);
            } catch (const EError&) {
                if (st.Position() == at)
                    break;
            }
        }
    }
    return values;
}

class MonthPictureTest : public DayFilesTest {
  protected:
    void SetUp() override {
        for (int day = 0; day < kDays; ++day) {
            std::vector<std::pair<TDateTime, double>> samples;
            for (int i = 0; i < kSamplesPerDay; ++i) {
                samples.emplace_back(kFirstDay + day + i / double(kSamplesPerDay),
                                     Value(int64_t{day} * kSamplesPerDay + i));
            }
            WriteDay(kMonitor, samples);
        }
        // One day written by other hands: texts in every form a number may
        // take, and records that cannot be read.
        const TDateTime odd = kFirstDay + 14;
        const std::vector<std::string> records = {
            Record(odd + 0.30, "+61.5"),    Record(odd + 0.31, "6.5E1"),
            Record(odd + 0.32, "-0"),       Record(odd + 0.33, "0.12345678901234567890"),
            Record(odd + 0.34, "70,5"),     Record(odd + 0.35, "\xB2"),
            Record(odd + 0.36, "0.000001"), Record(odd + 0.37, "79.999999999999"),
        };
        std::string bytes = Le(1) + Le(2023) + Le(3) + Le(15) + Le(kMonitor) +
                            Le(static_cast<int32_t>(records.size()));
        for (const std::string& r : records)
            bytes += r;
        WriteFileBytes(DayFileName(FDir, kMonitor, odd), bytes);
    }

    e2e::TPicture Draw(TCurveList& curves, TDateTime start, TDateTime end) {
        const auto bitmap = GetGraphBitmap(
            {.ProgramDir = FDir, .Width = kWidth, .Height = kHeight, .Start = start, .End = end},
            curves);
        auto picture = e2e::DecodePng(EncodePng(*bitmap));
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(e2e::TPicture{});
    }
};

TEST_F(MonthPictureTest, CurveIsThePolylineOfTheSamplesPixelForPixel) {
    TCurveList curves;
    TCurve* curve = curves.Add();
    curve->SetMIndex(kMonitor);
    curve->SetColor(clRed);
    curve->SetMax(80);
    curve->SetUnit(" \u00b0");
    // From a morning to an evening: both end days are cut by the range.
    const TDateTime start = kFirstDay + 0.25;
    const TDateTime end = kFirstDay + kDays - 1 + 0.75;

    const e2e::TPicture cold = Draw(curves, start, end);
    const std::vector<double> values = ValuesByFieldReaders(FDir, start, end);
    ASSERT_EQ(curve->ValueCount(), static_cast<int32_t>(values.size()));
    ASSERT_GT(values.size(), size_t{20000});

    // The layout as the rules give it, measured with the canvas's own font.
    TBitmap expected(kWidth, kHeight);
    expected.Font.Size = 9;
    const int left = expected.TextWidth("80  \u00b0") + 30;
    expected.Font.Size = 6;
    const int bottom = kHeight - expected.TextHeight("99:99:99") - 30;
    const int top = 20;
    const int right = kWidth - 10;
    const long double scaleY = (bottom - top) / 80.0L;
    const long double stepX = (right - left) / static_cast<long double>(values.size());
    expected.Pen.Color = clRed;
    for (size_t j = 0; j < values.size(); ++j) {
        const int x = left + static_cast<int>(stepX * j);
        const int y = std::min(bottom - static_cast<int>(scaleY * values[j]), bottom - 1);
        if (j == 0)
            expected.MoveTo(x, y);
        else
            expected.LineTo(x, y);
    }

    // Red is the curve's alone: axes and labels are blue, the frame black.
    int differing = 0;
    int red = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const bool drawn = cold.Pixel(x, y) == clRed;
            differing += drawn != (expected.Pixel(x, y) == clRed);
            red += drawn;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(red, kWidth);

    // Drawn again from the parsed day files: the same picture.
    const e2e::TPicture warm = Draw(curves, start, end);
    EXPECT_EQ(warm.Rgb, cold.Rgb);
}

}  // namespace
}  // namespace hox
