// Prepares the program directory of the history page's browser test:
// settings.dat on port 0, a monitor list with monitors 12 and 13, and their
// day files of 1 to 3 December 2026, written by the logging code, and one
// older day of monitor 12 alone, 15 March 2020, its first logged day. The
// samples follow a schedule that the test knows too (history_page.test.mjs):
// every ten minutes, monitor 12 two milliseconds after the full minute with
// 40.5 + (i mod 12) + 10 * (day - 1), monitor 13 four milliseconds after it
// with 20 + 10 * (i mod 5); the day of 2020 counts as day 1.
#include <cstdio>
#include <exception>
#include <string>

#include "config/settings.h"
#include "logging/day_file.h"
#include "os/stream.h"

namespace {

void WriteDay(const std::string& dir, int32_t index, hox::TDateTime date, int day) {
    using namespace hox;
    TDayLog list;
    list.SetDate(date);
    list.SetMIndex(index);
    for (int i = 0; i < 144; ++i) {
        const double value = index == 12 ? 40.5 + i % 12 + 10 * (day - 1) : 20 + 10 * (i % 5);
        const int ms = index == 12 ? 2 : 4;
        list.Add(TLogSample(date + EncodeTime(i / 6, i % 6 * 10, 0, ms), index, value));
    }
    list.SaveToFile(DayFileName(dir, index, date));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: history_page_fixture DIR\n");
        return 2;
    }
    try {
        const std::string dir = hox::IncludeTrailingPathDelimiter(argv[1]);
        hox::TSettings settings;
        settings.SetWebServerPort(0);
        settings.SaveToFile(dir + "settings.dat");
        const std::string monitors =
            "{\"SH\": [{\"Index\": 12, \"Name\": \"Kessel\", \"Faktor\": 0.1, \"Einheit\": 1},"
            " {\"Index\": 13, \"Name\": \"Puffer\", \"Faktor\": 1, \"Einheit\": 2}]}";
        hox::ReplaceFileBytes(dir + "monitorlist.json", monitors);
        for (int day = 1; day <= 3; ++day) {
            WriteDay(dir, 12, hox::EncodeDate(2026, 12, day), day);
            WriteDay(dir, 13, hox::EncodeDate(2026, 12, day), day);
        }
        WriteDay(dir, 12, hox::EncodeDate(2020, 3, 15), 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "history_page_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
