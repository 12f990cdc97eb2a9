// "settings show" and "settings set": settings.dat as KEY=VALUE lines.

#include "settings_cmd.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "os/stream.h"

namespace hox::ctl {

namespace {

// One setting as the tool shows and takes it. Apply returns a complaint about
// the value, or the empty text once it has stored the value.
struct TSettingKey {
    // Matched in any case by FindKey, and printed as written here.
    std::string_view Name;
    // Also quoted in EnumKey's complaint, so an enum's help and its error message list the same
    // names.
    std::string Values;  // what the key accepts, for --help
    // Formats the current value for settings show.
    std::function<std::string(const TSettings&)> Show;
    // Stores the value only when it is valid. The returned text is empty on success and the
    // complaint otherwise.
    std::function<std::string(TSettings&, std::string_view)> Apply;
};

// Strips only spaces and tabs at both ends; other whitespace stays.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Builds a text key: Show returns the getter's text unchanged, and Apply stores the value after
// the round-trip test below.
TSettingKey TextKey(std::string_view name, const std::string& (TSettings::*get)() const,
                    void (TSettings::*set)(const std::string&)) {
    // Converting the value to Windows-1252 and back must give the same UTF-8. Any character that
    // changes in that round trip makes Apply refuse the value.
    return {name, "text", [get](const TSettings& s) { return (s.*get)(); },
            [set](TSettings& s, std::string_view v) -> std::string {
                // The file holds Windows-1252; anything else would come back as "?".
                if (AnsiToUtf8(Utf8ToAnsi(v)) != v) {
                    return "the text holds characters that the settings file cannot store "
                           "(it uses Windows-1252)";
                }
                (s.*set)(std::string(v));
                return {};
            }};
}

// The bounds are int64_t while the value is parsed into an int. For example, WebServerPort=70000
// gives "out of range 0..65535".
TSettingKey IntegerKey(std::string_view name, int32_t (TSettings::*get)() const,
                       void (TSettings::*set)(int32_t), int64_t lo, int64_t hi) {
    return {name, "integer " + std::to_string(lo) + ".." + std::to_string(hi),
            [get](const TSettings& s) { return std::to_string((s.*get)()); },
            [set, lo, hi](TSettings& s, std::string_view v) -> std::string {
                int value = 0;
                if (!TryStrToInt(v, value)) {
                    return "not an integer";
                }
                if (value < lo || value > hi) {
                    return "out of range " + std::to_string(lo) + ".." + std::to_string(hi);
                }
                (s.*set)(value);
                return {};
            }};
}

// SameText accepts "YES" or "Off" as well. Show always writes true or false, whatever spelling set
// the value.
TSettingKey BooleanKey(std::string_view name, bool (TSettings::*get)() const,
                       void (TSettings::*set)(bool)) {
    return {name, "true|false (also 1|0, yes|no, on|off)",
            [get](const TSettings& s) { return std::string((s.*get)() ? "true" : "false"); },
            [set](TSettings& s, std::string_view v) -> std::string {
                for (std::string_view yes : {"true", "1", "yes", "on"}) {
                    if (SameText(v, yes)) {
                        (s.*set)(true);
                        return {};
                    }
                }
                for (std::string_view no : {"false", "0", "no", "off"}) {
                    if (SameText(v, no)) {
                        (s.*set)(false);
                        return {};
                    }
                }
                return "not a boolean (true or false)";
            }};
}

// The values text, such as "A (a)|B (b)", is built once per key. The Apply lambda captures it by
// value to quote it in its complaint.
template <class TEnum>
TSettingKey EnumKey(std::string_view name, std::span<const TEnumName> names,
                    TEnum (TSettings::*get)() const, void (TSettings::*set)(TEnum)) {
    std::string values;
    for (const TEnumName& n : names) {
        values +=
            (values.empty() ? "" : "|") + std::string(n.Name) + " (" + std::string(n.Alias) + ")";
    }
    return {name, values,
            [names, get](const TSettings& s) {
                // The ordinal is narrowed to uint8_t, so enums are assumed to fit in one byte.
                const uint8_t ordinal = (s.*get)();
                const std::string_view text = EnumName(names, ordinal);
                // A file may hold an ordinal beyond the named ones; show it as it is.
                return text.empty() ? std::to_string(ordinal) + " (unnamed)" : std::string(text);
            },
            [names, set, values](TSettings& s, std::string_view v) -> std::string {
                uint8_t ordinal = 0;
                if (!TryEnumFromName(names, v, ordinal)) {
                    return "expected one of " + values;
                }
                (s.*set)(static_cast<TEnum>(ordinal));
                return {};
            }};
}

// For example, "3, 7,12" gives [3,7,12], and an empty or all-blank value gives an empty list. An
// empty item, as in "3,,7" or "3,", is refused because "" is not an integer.
TSettingKey LoggedMonitorsKey() {
    return {"MonitorListe", "comma list of monitor indexes (3,7,12), empty for none",
            [](const TSettings& s) {
                std::string text;
                for (int32_t index : s.LoggedMonitors()) {
                    text += (text.empty() ? "" : ",") + std::to_string(index);
                }
                return text;
            },
            [](TSettings& s, std::string_view v) -> std::string {
                TLoggedMonitors list;
                if (!Trim(v).empty()) {
                    size_t start = 0;
                    for (;;) {
                        const size_t comma = v.find(',', start);
                        // On the last item comma is npos, so comma - start is huge and substr
                        // takes everything up to the end.
                        const std::string_view item = Trim(v.substr(start, comma - start));
                        int index = 0;
                        if (!TryStrToInt(item, index)) {
                            return "\"" + std::string(item) + "\" is not an integer";
                        }
                        list.push_back(index);
                        if (comma == std::string_view::npos) {
                            break;
                        }
                        start = comma + 1;
                    }
                }
                // The new list replaces the old one entirely; there is no way to add to it.
                s.SetLoggedMonitors(list);
                return {};
            }};
}

// Every setting, in file order.
const std::vector<TSettingKey>& Keys() {
    // Built on first use and kept for the whole run, so the pointers that FindKey returns stay
    // valid. Its order sets the order of settings show and of the help.
    static const std::vector<TSettingKey> keys = {
        TextKey("Comport", &TSettings::Comport, &TSettings::SetComport),
        EnumKey("Baudrate", BaudRateNames(), &TSettings::Baudrate, &TSettings::SetBaudrate),
        EnumKey("Databits", DataBitsNames(), &TSettings::Databits, &TSettings::SetDatabits),
        EnumKey("Parity", ParityBitsNames(), &TSettings::Parity, &TSettings::SetParity),
        IntegerKey("ParityReplaceChar", &TSettings::ParityReplaceChar,
                   &TSettings::SetParityReplaceChar, 0, 255),
        BooleanKey("ParityCheck", &TSettings::ParityCheck, &TSettings::SetParityCheck),
        BooleanKey("ParityReplace", &TSettings::ParityReplace, &TSettings::SetParityReplace),
        EnumKey("Stopbits", StopBitsNames(), &TSettings::Stopbits, &TSettings::SetStopbits),
        EnumKey("FlowControl", FlowControlNames(), &TSettings::FlowControl,
                &TSettings::SetFlowControl),
        BooleanKey("DTR", &TSettings::DTR, &TSettings::SetDTR),
        BooleanKey("RTS", &TSettings::RTS, &TSettings::SetRTS),
        BooleanKey("XonXoffIn", &TSettings::XonXoffIn, &TSettings::SetXonXoffIn),
        BooleanKey("XonXoffOut", &TSettings::XonXoffOut, &TSettings::SetXonXoffOut),
        IntegerKey("XoffChar", &TSettings::XoffChar, &TSettings::SetXoffChar, 0, 255),
        IntegerKey("XonChar", &TSettings::XonChar, &TSettings::SetXonChar, 0, 255),
        IntegerKey("WebServerPort", &TSettings::WebServerPort, &TSettings::SetWebServerPort, 0,
                   65535),
        TextKey("WebserverUNC", &TSettings::WebserverUNC, &TSettings::SetWebserverUNC),
        BooleanKey("ComLog", &TSettings::ComLog, &TSettings::SetComLog),
        LoggedMonitorsKey(),
        BooleanKey("ServiceComSimulation", &TSettings::ServiceComSimulation,
                   &TSettings::SetServiceComSimulation),
        TextKey("LastComStr", &TSettings::LastComStr, &TSettings::SetLastComStr),
        BooleanKey("WriteMonitorLog", &TSettings::WriteMonitorLog, &TSettings::SetWriteMonitorLog),
        BooleanKey("WriteComLog", &TSettings::WriteComLog, &TSettings::SetWriteComLog),
        BooleanKey("WriteWebLog", &TSettings::WriteWebLog, &TSettings::SetWriteWebLog),
        BooleanKey("WriteUserLog", &TSettings::WriteUserLog, &TSettings::SetWriteUserLog),
        TextKey("PathToPHP", &TSettings::PathToPHP, &TSettings::SetPathToPHP),
    };
    return keys;
}

// Names that set takes beside the current ones: earlier versions of the tool
// showed the parity replacement character under a misspelled key.
struct TKeyAlias {
    std::string_view Old;
    std::string_view Current;
};
// Each entry maps an old key name to its current one; FindKey applies these mappings before
// searching the keys.
constexpr TKeyAlias kKeyAliases[] = {{"ParityPeplaceChar", "ParityReplaceChar"}};

// An alias is mapped first, then the keys are searched case-insensitively. Returns nullptr for a
// name that matches neither.
const TSettingKey* FindKey(std::string_view name) {
    for (const TKeyAlias& alias : kKeyAliases) {
        if (SameText(alias.Old, name)) {
            name = alias.Current;
        }
    }
    for (const TSettingKey& key : Keys()) {
        if (SameText(key.Name, name)) {
            return &key;
        }
    }
    return nullptr;
}

constexpr const char* kShowHelp =
    "Usage: hoxmonctl settings show FILE\n"
    "Prints every setting of the settings file FILE (settings.dat) as KEY=VALUE,\n"
    "one per line in file order, after a comment line with the file's version.\n"
    "Settings that an older version does not hold show their defaults.\n";

// Prints the fixed text, then each key with its values wrapped to 80 columns, then the aliases,
// then an example.
void PrintSetHelp(FILE* out) {
    std::fputs(
        "Usage: hoxmonctl settings set FILE KEY=VALUE...\n"
        "Changes settings in the settings file FILE (settings.dat) and writes it as\n"
        "version 3. A missing FILE is created with the defaults first. Every value is\n"
        "checked before anything is written: on any invalid one FILE stays untouched.\n"
        "The file is replaced in one step, so a reader never sees half of it.\n"
        "\n"
        "Keys (any case) and their values:\n",
        out);
    // Long value lists wrap before a "|" so that the help fits 80 columns.
    constexpr size_t kIndent = 24;
    constexpr size_t kWidth = 80;
    for (const TSettingKey& key : Keys()) {
        std::string line = "  " + std::string(key.Name);
        line.resize(kIndent, ' ');
        size_t start = 0;
        while (start < key.Values.size()) {
            // The search starts at start + 1 so the "|" that begins the current item is not found
            // again. Every item after the first therefore starts with its bar.
            const size_t bar = std::min(key.Values.find('|', start + 1), key.Values.size());
            const std::string_view item = std::string_view(key.Values).substr(start, bar - start);
            // A new line starts only when the line already holds an item. A single item longer
            // than the width is never split.
            if (line.size() > kIndent && line.size() + item.size() > kWidth) {
                std::fprintf(out, "%s\n", line.c_str());
                line.assign(kIndent, ' ');
            }
            line += item;
            start = bar;
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
    for (const TKeyAlias& alias : kKeyAliases) {
        std::string line = "  " + std::string(alias.Old);
        line.resize(kIndent, ' ');
        std::fprintf(out, "%sthe old spelling of %.*s, accepted too\n", line.c_str(),
                     static_cast<int>(alias.Current.size()), alias.Current.data());
    }
    std::fputs(
        "\nExample: hoxmonctl settings set settings.dat WebServerPort=8080 "
        "MonitorListe=3,7,12\n",
        out);
}

// Reads a whole settings record; returns its version and sets trailing to the
// number of bytes behind it.
int32_t LoadSettings(const std::string& path, TSettings& settings, int64_t& trailing) {
    // Opening and loading may throw; both callers catch std::exception and report a damaged file.
    TFileStream file(path, TFileMode::fmOpenRead);
    const int32_t version = settings.LoadFromStream(file);
    // The bytes left in the stream after the record has been loaded are reported as trailing.
    trailing = file.Remaining();
    return version;
}

}  // namespace

// Loads FILE, prints the version with notes on what that version lacks, then prints every key,
// with defaults for the missing ones.
int SettingsShow(const TArgs& args) {
    if (const std::optional<int> done = CheckOneFile(args, kShowHelp, "settings show")) {
        return *done;
    }
    const std::string& path = args[0];
    TSettings settings;
    int64_t trailing = 0;
    int32_t version = 0;
    try {
        version = LoadSettings(path, settings, trailing);
    } catch (const std::exception& e) {
        return Complain(path, std::string("damaged settings file: ") + e.what());
    }

    std::printf("# %s: version %d\n", path.c_str(), version);
    // Per these notes, versions up to 1 hold settings only up to MonitorListe, and version 2 lacks
    // only PathToPHP.
    if (version <= 1) {
        std::printf(
            "# version %d holds settings up to MonitorListe; the others show their defaults\n",
            version);
    } else if (version == 2) {
        std::printf("# version 2 holds no PathToPHP; it shows its default\n");
    } else if (version > TSettings::kFileVersion) {
        std::printf("# version %d is read like version 3\n", version);
    }
    if (trailing > 0) {
        std::printf("# %lld bytes behind the last setting are ignored\n",
                    static_cast<long long>(trailing));
    }
    for (const TSettingKey& key : Keys()) {
        std::printf("%.*s=%s\n", static_cast<int>(key.Name.size()), key.Name.data(),
                    key.Show(settings).c_str());
    }
    return kExitOk;
}

// Works in two passes: it first validates every assignment on a scratch TSettings, and only if all
// of them pass does it load FILE, apply them and replace it.
int SettingsSet(const TArgs& args) {
    if (WantsHelp(args)) {
        PrintSetHelp(stdout);
        return kExitOk;
    }
    if (args.size() < 2) {
        return UsageError("settings set needs FILE and at least one KEY=VALUE", "settings set");
    }
    const std::string& path = args[0];

    // Every assignment is checked on a scratch object first: one bad value
    // means nothing is read or written.
    struct TAssignment {
        const TSettingKey* Key;
        std::string_view Value;
    };
    std::vector<TAssignment> assignments;
    // Values applied to scratch are thrown away; the only purpose of this pass is to collect every
    // complaint.
    TSettings scratch;
    bool valid = true;
    // Starts at 1 because args[0] is FILE.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Splits at the first "=", so a value may itself contain "=", such as a text like a=b.
        const size_t eq = arg.find('=');
        if (eq == std::string_view::npos) {
            std::fprintf(stderr, "hoxmonctl: \"%s\" is not KEY=VALUE\n", args[i].c_str());
            valid = false;
            continue;
        }
        const std::string_view name = arg.substr(0, eq);
        const TSettingKey* key = FindKey(name);
        if (key == nullptr) {
            std::fprintf(stderr, "hoxmonctl: unknown key \"%.*s\"\n", static_cast<int>(name.size()),
                         name.data());
            valid = false;
            continue;
        }
        const std::string_view value = arg.substr(eq + 1);
        const std::string complaint = key->Apply(scratch, value);
        if (!complaint.empty()) {
            std::fprintf(stderr, "hoxmonctl: %.*s=\"%.*s\": %s\n",
                         static_cast<int>(key->Name.size()), key->Name.data(),
                         static_cast<int>(value.size()), value.data(), complaint.c_str());
            valid = false;
            continue;
        }
        // The value is a view into args, which outlives assignments.
        assignments.push_back({key, value});
    }
    // Every bad argument has been reported by now, not only the first one.
    if (!valid) {
        return UsageError("nothing written", "settings set");
    }

    TSettings settings;
    // Checked only after validation, so bad values are reported even when FILE is a directory.
    if (DirectoryExists(path)) {
        return Complain(path, "is a directory");
    }
    // An existing file is loaded so that settings not named on the command line keep their values.
    // A damaged one exits 1 with nothing written.
    if (FileExists(path)) {
        int64_t trailing = 0;
        try {
            LoadSettings(path, settings, trailing);
        } catch (const std::exception& e) {
            return Complain(path,
                            std::string("damaged settings file, nothing written: ") + e.what());
        }
    } else {
        // An empty directory part means the current directory, which is not checked.
        const std::string dir = ExtractFilePath(path);
        if (!dir.empty() && !DirectoryExists(dir)) {
            return Complain(path, "directory " + dir + " does not exist");
        }
    }
    for (const TAssignment& a : assignments) {
        // These values were already accepted on scratch, so the complaints of this second Apply
        // are not checked.
        a.Key->Apply(settings, a.Value);
    }
    // The whole record is built in memory first, so that it can be written with a single
    // ReplaceFileBytes call.
    TMemoryStream record;
    settings.SaveToStream(record);
    try {
        // A crash leaves either the old or the new file, never a truncated one.
        ReplaceFileBytes(path, record.Bytes());
    } catch (const std::exception& e) {
        return Complain(path, std::string("cannot write: ") + e.what());
    }
    return kExitOk;
}

}  // namespace hox::ctl
