// "monitors check": loads a monitorlist.json as the service does and lists it,
// or says why the service would see no (or fewer) monitors.

#include "monitors_cmd.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox::ctl {

namespace {

constexpr const char* kCheckHelp =
    "Usage: hoxmonctl monitors check FILE\n"
    "Loads the monitor list FILE (monitorlist.json, Windows-1252 JSON) the way the\n"
    "service does and lists its monitors: index, name, unit kind and factor.\n"
    "Exits with 1 and says what is wrong when the service would not get the whole\n"
    "list. Monitors that share an index and unknown unit kinds are warned about.\n";

// Indexed by the ordinal of TUnit, so the order of these names must match the order of the enum.
// An ordinal past the end counts as an unknown unit kind.
constexpr std::string_view kUnitNames[] = {"ehUnbekannt", "ehGrad",  "ehProzent",  "ehSchalt",
                                           "ehPuPumpe",   "ehPumpe", "ehDrehzahl", "ehTuer"};

// For example, ordinal 2 gives "ehProzent" and ordinal 9 gives "9 (no unit)".
std::string UnitName(TUnit unit) {
    const auto ordinal = static_cast<size_t>(unit);
    if (ordinal < std::size(kUnitNames)) {
        return std::string(kUnitNames[ordinal]);
    }
    return std::to_string(ordinal) + " (no unit)";
}

// Characters, not bytes, so that names with umlauts line up.
size_t Utf8Length(std::string_view s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "Öl" is
    // three bytes but counts as 2.
    return std::count_if(s.begin(), s.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

std::string PadRight(const std::string& s, size_t width) {
    const size_t len = Utf8Length(s);
    // Never cuts a string: one at or over the width comes back unchanged.
    return len < width ? s + std::string(width - len, ' ') : s;
}

std::string PadLeft(const std::string& s, size_t width) {
    const size_t len = Utf8Length(s);
    return len < width ? std::string(width - len, ' ') + s : s;
}

// Problems of the document as a whole, which the service's loader either
// passes over quietly (no monitors) or reports without saying where.
std::string DocumentProblem(const std::string& path) {
    // Reads the raw bytes. A read failure is thrown as an exception and handled by MonitorsCheck's
    // catch clauses.
    std::string text = ReadFileBytes(path);
    // The service joins the file's lines without separators before parsing.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    // The bytes are converted with AnsiToUtf8 before parsing; per the help, the file is
    // Windows-1252 JSON.
    const std::optional<TJsonValue> doc = ParseJson(AnsiToUtf8(text));
    if (!doc) {
        return "not valid JSON; the service would see no monitors";
    }
    if (!doc->is_object()) {
        return "the document is not a JSON object; the service would not start its web server";
    }
    const TJsonValue* sh = JsonMember(*doc, "SH");
    if (sh == nullptr) {
        return "no \"SH\" member; the service would see no monitors";
    }
    if (!sh->is_array()) {
        return "\"SH\" is not an array; the service would not start its web server";
    }
    // An empty string means the document passed these checks, and the caller goes on to the real
    // loader.
    return {};
}

void PrintTable(const TMonitorList& list) {
    // The header row is part of rows, so the column widths also fit the headings.
    std::vector<std::vector<std::string>> rows = {{"Index", "Name", "Einheit", "Faktor"}};
    for (int i = 0; i < list.Count(); ++i) {
        const TMonitor* m = list.Items(i);
        rows.push_back({std::to_string(m->MIndex()), m->Name(), UnitName(m->Unit()),
                        FloatToStrGeneral(m->Factor(), '.')});
    }
    // Each column's width is its longest cell counted in characters, so names with umlauts line
    // up.
    std::vector<size_t> width(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) {
            width[c] = std::max(width[c], Utf8Length(row[c]));
        }
    }
    for (const auto& row : rows) {
        // Index is right-aligned, name and unit are left-aligned, and the last column is not
        // padded, so lines carry no trailing blanks.
        std::printf("%s  %s  %s  %s\n", PadLeft(row[0], width[0]).c_str(),
                    PadRight(row[1], width[1]).c_str(), PadRight(row[2], width[2]).c_str(),
                    row[3].c_str());
    }
}

void WarnAboutDuplicates(const std::string& path, const TMonitorList& list) {
    // A std::map keeps the indexes sorted, so duplicate warnings come out in ascending index
    // order, one per index.
    std::map<int32_t, int> seen;
    for (int i = 0; i < list.Count(); ++i) {
        ++seen[list.Items(i)->MIndex()];
    }
    for (const auto& [index, count] : seen) {
        if (count > 1) {
            // The name printed is what MonitorByIndex returns for that index.
            std::fprintf(stderr,
                         "hoxmonctl: %s: warning: index %d is given %d times; only the first "
                         "(\"%s\") gets values\n",
                         path.c_str(), index, count, list.MonitorByIndex(index)->Name().c_str());
        }
    }
}

}  // namespace

int MonitorsCheck(const TArgs& args) {
    if (const std::optional<int> done = CheckOneFile(args, kCheckHelp, "monitors check")) {
        return *done;
    }
    const std::string& path = args[0];

    TMonitorList list;
    try {
        // Document-level problems are checked first. Only a JSON object with an "SH" array reaches
        // LoadFromJsonFile.
        const std::string problem = DocumentProblem(path);
        if (!problem.empty()) {
            return Complain(path, problem);
        }
        list.LoadFromJsonFile(path);
    } catch (const ERangeError& e) {
        // A list too long is refused whole, before any monitor is read.
        return Complain(path,
                        std::string(e.what()) + "; the service would not start its web server");
    } catch (const std::exception& e) {
        // The loader stops at the failing element, and the service then does not
        // start its web server.
        return Complain(path, "monitor " + std::to_string(list.Count() + 1) + " cannot be read: " +
                                  e.what() + "; the service would not start its web server");
    }

    // The count line comes first, even for an empty list.
    std::printf("# %s: %d monitors\n", path.c_str(), list.Count());
    // An empty list is only a warning: it exits 0 and prints no table.
    if (list.Count() == 0) {
        std::fprintf(stderr, "hoxmonctl: %s: warning: the list has no monitors\n", path.c_str());
        return kExitOk;
    }
    PrintTable(list);
    WarnAboutDuplicates(path, list);
    // Unknown unit kinds are warned about after the table and the duplicate warnings, in list
    // order. The exit code stays 0.
    for (int i = 0; i < list.Count(); ++i) {
        const TMonitor* m = list.Items(i);
        if (static_cast<size_t>(m->Unit()) >= std::size(kUnitNames)) {
            std::fprintf(
                stderr,
                "hoxmonctl: %s: warning: monitor %d (\"%s\") has the unknown unit kind %d; "
                "its value is not shown\n",
                path.c_str(), m->MIndex(), m->Name().c_str(), static_cast<int>(m->Unit()));
        }
    }
    return kExitOk;
}

}  // namespace hox::ctl
