// "log summaries": the day indexes (Log/Index/) of every day file before
// today, one per monitor and month, checked against the day files and, with
// --rebuild, built afresh. A progress line goes to stderr when it is a
// terminal.

#include "summaries_cmd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "formats/datetime.h"
#include "formats/regional.h"
#include "logging/day_index.h"
#include "logging/index_builder.h"
#include "os/file.h"
#include "os/stream.h"
#include "os/terminal.h"

namespace hox::ctl {

namespace {

constexpr const char* kHelp =
    "Usage: hoxmonctl log summaries --dir DIR [--rebuild]\n"
    "Checks the day indexes beside the day files: one file per monitor and month\n"
    "in Log/Index/ (12_2026_12_Index.dat), which the service reads for reduced\n"
    "history answers and builds itself in the background. Prints each month whose\n"
    "index is missing, stale (a day file changed since it was built) or damaged.\n"
    "Indexes are derived data: deleting them changes no answer, only its speed.\n"
    "\n"
    "  --dir DIR   the service's program directory (holding Log/Monitor/)\n"
    "  --rebuild   build every month's index afresh from its day files\n"
    "\n"
    "Exit codes: 0 all indexes valid (or rebuilt), 1 some index not valid or not\n"
    "written, 2 wrong arguments.\n";

// The fallback "?" covers a value outside the four listed states, where the switch alone would
// reach the end without a return.
const char* StateText(TIndexState state) {
    switch (state) {
        case TIndexState::Valid:
            return "valid";
        case TIndexState::Missing:
            return "missing";
        case TIndexState::Stale:
            return "stale";
        case TIndexState::Damaged:
            return "damaged";
    }
    return "?";
}

// Joins monitor index, four-digit year and two-digit month with underscores. For example, MIndex
// 12, Year 2026 and Month 3 give "12_2026_03", which matches the index file names shown in the
// help.
std::string MonthText(const TIndexMonth& month) {
    char text[48];
    std::snprintf(text, sizeof text, "%d_%04d_%02d", static_cast<int>(month.MIndex), month.Year,
                  month.Month);
    return text;
}

// Prints the reason, then the full help, to stderr. It returns the usage code so callers can
// return its result directly.
int Usage(const std::string& what) {
    std::fprintf(stderr, "hoxmonctl: log summaries: %s\n\n%s", what.c_str(), kHelp);
    return kExitUsage;
}

}  // namespace

int LogSummaries(const TArgs& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    InitRegionalFormat();
    std::string dir;
    bool rebuild = false;
    // "--dir" takes the next argument only when one follows. A trailing "--dir" falls through to
    // the else branch and is reported as unexpected. A later "--dir" replaces an earlier one.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--dir" && i + 1 < args.size()) {
            dir = args[++i];
        } else if (args[i] == "--rebuild") {
            rebuild = true;
        } else {
            return Usage("unexpected argument \"" + args[i] + "\"");
        }
    }
    if (dir.empty()) {
        return Usage("give --dir DIR");
    }
    // The trailing delimiter lets "Log/Monitor" and the index paths below be appended directly to
    // dir.
    dir = IncludeTrailingPathDelimiter(dir);
    if (!DirectoryExists(dir + "Log/Monitor")) {
        return Complain(dir, "no Log/Monitor directory");
    }

    const std::vector<TIndexMonth> months = ListIndexMonths(dir, Now());
    // The "\r" progress line overwrites itself, which only reads well on a terminal, so redirected
    // stderr gets none of it.
    const bool progress = StderrIsTerminal();
    size_t notValid = 0;
    size_t failed = 0;
    for (size_t i = 0; i < months.size(); ++i) {
        const TIndexMonth& month = months[i];
        if (progress) {
            std::fprintf(stderr, "\r%s %zu of %zu months", rebuild ? "building" : "checking", i + 1,
                         months.size());
            std::fflush(stderr);
        }
        // The state is taken before any rebuild. With --rebuild, the printed lines and notValid
        // therefore describe the indexes as found, not as rebuilt.
        const TIndexState state = CheckMonthIndex(dir, month);
        if (state != TIndexState::Valid) {
            ++notValid;
            std::printf("%s: %s\n", MonthText(month).c_str(), StateText(state));
        }
        if (!rebuild) {
            continue;
        }
        // A failed rebuild is counted and reported under the month's index file name, using the
        // first day of the month as its date. The loop then goes on with the next month.
        try {
            RebuildMonthIndex(dir, month);
        } catch (const std::exception& e) {
            ++failed;
            Complain(MonthIndexName(dir, month.MIndex, EncodeDate(month.Year, month.Month, 1)),
                     e.what());
        }
    }
    if (progress) {
        std::fputs("\n", stderr);
    }
    // For example, 10 months with 2 failed rebuilds prints ", 8 rebuilt".
    const std::string rebuilt =
        rebuild ? ", " + std::to_string(months.size() - failed) + " rebuilt" : "";
    std::printf("%zu month indexes, %zu not valid%s\n", months.size(), notValid, rebuilt.c_str());
    // With --rebuild, only write failures decide the exit code, so months found stale but rebuilt
    // still end in success. Without it, any month that is not valid gives failure.
    if (rebuild) {
        return failed == 0 ? kExitOk : kExitFailure;
    }
    return notValid == 0 ? kExitOk : kExitFailure;
}

}  // namespace hox::ctl
