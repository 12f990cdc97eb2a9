// "log dump": day files as CSV (ISO time, monitor index, value with a point),
// one file or one monitor over a range of days. Damaged records are reported
// on stderr and left out, as the service's reader leaves them out.

#include "log_cmd.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datetime.h"
#include "formats/regional.h"
#include "logging/day_file.h"
#include "logging/history_reader.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox::ctl {

namespace {

constexpr const char* kDumpHelp =
    "Usage: hoxmonctl log dump [--decimal C] FILE\n"
    "       hoxmonctl log dump [--decimal C] --dir DIR --monitor N [--from DATE] [--to DATE]\n"
    "Prints the samples of monitor day files as CSV: a header line \"time,index,value\",\n"
    "then one line per sample with the local time in ISO form\n"
    "(2022-12-29T14:03:07.123), the monitor index and the value with a point.\n"
    "\n"
    "  FILE         one day file (Log/Monitor/17_2022_12_29_Monitor.log)\n"
    "  --dir DIR    the service's program directory (holding Log/Monitor/), or the\n"
    "               Log/Monitor directory itself\n"
    "  --monitor N  the monitor index whose day files are printed\n"
    "  --from DATE  first day, YYYY-MM-DD (default: today)\n"
    "  --to DATE    last day, YYYY-MM-DD (default: the first day); days without a\n"
    "               file are skipped\n"
    "  --decimal C  the decimal separator the files were written with (default:\n"
    "               the one of the current locale, as the service uses it)\n"
    "\n"
    "Records that cannot be read are reported on stderr and left out, as the\n"
    "service leaves them out. Exit status: 0 every record read, 1 a file is\n"
    "missing, unreadable or holds damaged records, 2 wrong usage.\n";

// Spans longer than this are typing errors, not history.
constexpr int kMaxDays = 366 * 30;

std::string IsoTime(TDateTime t) {
    TCalendarDate d;
    TTimeOfDay tm;
    DecodeDateTime(t, d, tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.Year, d.Month, d.Day,
                  tm.Hour, tm.Minute, tm.Second, tm.Millisecond);
    return text;
}

bool ParseDay(const std::string& text, TDateTime& day) {
    int y = 0, m = 0, d = 0;
    char rest = 0;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) == 3 &&
           TryEncodeDate(y, m, d, day);
}

void PrintSamples(const std::vector<TLogSample>& samples) {
    for (const TLogSample& s : samples) {
        std::printf("%s,%" PRId32 ",%s\n", IsoTime(s.DateTime()).c_str(), s.MIndex(),
                    FloatToStrGeneral(s.Value(), '.').c_str());
    }
}

// Reports damaged records as the reader meets them, naming the file that
// `day` is being filled for.
THistoryRecordFn ComplainAbout(const THistoryDay& day) {
    return [&day](const TDayFileRecord& record) {
        if (record.Sample == nullptr) {
            Complain(day.Path, "record " + std::to_string(record.Number + 1) + " at offset " +
                                   std::to_string(record.Offset) + " left out: " + record.Problem);
        }
    };
}

// Reports what else the reader found in a day file; false when it was damaged.
bool ReportDay(const THistoryDay& day) {
    const std::string& path = day.Path;
    const TDayFileRead& read = day.Read;
    if (!day.Error.empty()) {
        Complain(path, "damaged header or unreadable file, no samples read: " + day.Error);
        return false;
    }
    if (read.Missing > 0) {
        Complain(path, std::to_string(read.Missing) + " of " + std::to_string(read.Header.Count) +
                           " counted records missing: the file ends early");
        return false;
    }
    if (read.Behind > 0) {
        // Whole records an append wrote before its count: samples like the others.
        Complain(path, std::to_string(read.Behind) + " records behind the count of " +
                           std::to_string(read.Header.Count) + " read as well");
    }
    if (read.Tail > 0) {
        // What an append cut short by a crash leaves; the service ignores it too.
        Complain(path, std::to_string(read.Tail) + " bytes behind the last counted record ignored");
    }
    return read.Damaged == 0;
}

int Usage(const std::string& what) {
    std::fprintf(stderr, "hoxmonctl: log dump: %s\n\n%s", what.c_str(), kDumpHelp);
    return kExitUsage;
}

}  // namespace

int LogDump(const TArgs& args) {
    if (WantsHelp(args)) {
        std::fputs(kDumpHelp, stdout);
        return kExitOk;
    }
    InitRegionalFormat();
    std::string file, dir, monitor, from, to;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* option = a == "--dir"       ? &dir
                              : a == "--monitor" ? &monitor
                              : a == "--from"    ? &from
                              : a == "--to"      ? &to
                                                 : nullptr;
        if (a == "--decimal") {
            if (i + 1 >= args.size() || args[i + 1].size() != 1)
                return Usage("--decimal needs one character");
            TRegionalFormat format = Regional();
            format.DecimalSeparator = args[++i][0];
            SetRegionalFormat(format);
        } else if (option != nullptr) {
            if (i + 1 >= args.size())
                return Usage(a + " needs a value");
            *option = args[++i];
        } else if (a.rfind("--", 0) == 0 || !file.empty()) {
            return Usage("unexpected argument \"" + a + "\"");
        } else {
            file = a;
        }
    }

    if (!file.empty()) {
        if (!dir.empty() || !monitor.empty() || !from.empty() || !to.empty())
            return Usage("give either FILE or --dir with --monitor");
        if (!FileExists(file)) {
            Complain(file, "no such file");
            return kExitFailure;
        }
        std::puts("time,index,value");
        std::vector<TLogSample> samples;
        THistoryDay day;
        ReadHistoryFile(file, samples, day, ComplainAbout(day));
        PrintSamples(samples);
        return ReportDay(day) ? kExitOk : kExitFailure;
    }

    int index = 0;
    if (dir.empty() || monitor.empty())
        return Usage("give FILE, or --dir and --monitor");
    if (!TryStrToInt(monitor, index))
        return Usage("invalid monitor index \"" + monitor + "\"");
    TDateTime first = DateOf(Now());
    TDateTime last = 0.0;
    if (!from.empty() && !ParseDay(from, first))
        return Usage("invalid --from date \"" + from + "\" (YYYY-MM-DD)");
    if (to.empty())
        last = first;
    else if (!ParseDay(to, last))
        return Usage("invalid --to date \"" + to + "\" (YYYY-MM-DD)");
    if (last < first || last - first > kMaxDays)
        return Usage("--to must lie from --from up to " + std::to_string(kMaxDays) + " days on");

    // DayFileName wants the program directory; a Log/Monitor directory given
    // itself is taken back to it.
    std::string base = IncludeTrailingPathDelimiter(dir);
    if (!DirectoryExists(base + "Log/Monitor") && base.size() >= 12 &&
        base.compare(base.size() - 12, 12, "Log/Monitor/") == 0)
        base = base.size() == 12 ? "./" : base.substr(0, base.size() - 12);
    if (!DirectoryExists(base + "Log/Monitor")) {
        Complain(dir, "no Log/Monitor directory");
        return kExitFailure;
    }

    std::puts("time,index,value");
    bool clean = true;
    // The same reader as the web server's history answers, so that both give
    // the same samples for the same days.
    THistoryReader reader(base, index, first, last + 1.0 - 1.0 / kMSecsPerDay);
    std::vector<TLogSample> samples;
    THistoryDay day;
    const THistoryRecordFn complain = ComplainAbout(day);
    while (reader.Next(samples, day, complain)) {
        PrintSamples(samples);
        clean = ReportDay(day) && clean;
    }
    return clean ? kExitOk : kExitFailure;
}

}  // namespace hox::ctl
