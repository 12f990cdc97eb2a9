// hoxmonctl: the administrator's tool for the files of the hoxmondata service
// ("settings.dat", "monitorlist.json", "hoxmondata.conf", the monitor day files).

#include <cstdio>
#include <string>
#include <string_view>

#include "alert_cmd.h"
#include "command_line.h"
#include "config_cmd.h"
#include "log_cmd.h"
#include "monitors_cmd.h"
#include "os/arguments.h"
#include "settings_cmd.h"
#include "summaries_cmd.h"
#include "user_cmd.h"

namespace {

// The global usage text. It goes to stdout with exit 0 when help is asked for, and to stderr with
// exit 2 after a usage mistake.
constexpr const char* kUsage =
    "Usage: hoxmonctl COMMAND [ARGS...]\n"
    "Administers the files of the hoxmondata service.\n"
    "\n"
    "Commands:\n"
    "  settings show FILE              print every setting of a settings file\n"
    "  settings set FILE KEY=VALUE...  change settings; creates FILE with the\n"
    "                                  defaults when it is missing\n"
    "  monitors check FILE             check a monitorlist.json and list its monitors\n"
    "  log dump FILE                   print a monitor day file as CSV\n"
    "  log dump --dir DIR --monitor N --from DATE --to DATE\n"
    "                                  print one monitor's day files as CSV\n"
    "  log summaries --dir DIR [--rebuild]\n"
    "                                  check the day indexes beside the day files,\n"
    "                                  or build them afresh\n"
    "  config check FILE               check a hoxmondata.conf (MQTT, metrics, HTTPS,\n"
    "                                  logins)\n"
    "  config set FILE SECTION.KEY=VALUE...\n"
    "                                  change keys of a hoxmondata.conf, keeping\n"
    "                                  its comments; creates FILE when it is missing\n"
    "  alert test NAME --dir DIR       send a test notification of an alert through\n"
    "                                  every channel and say which worked\n"
    "  user add FILE NAME              add a web login to a users file, or give it a\n"
    "                                  new password (read from the terminal or stdin)\n"
    "  user remove FILE NAME           remove a web login\n"
    "  user list FILE                  list the names of a users file\n"
    "\n"
    "Run \"hoxmonctl settings set --help\" (and so on) for the details of a command.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be read or written or is damaged,\n"
    "2 wrong usage or an invalid value (nothing was written).\n";

// Returns the code it is given, so callers can write return Usage(...) in one step.
int Usage(FILE* out, int code) {
    std::fputs(kUsage, out);
    return code;
}

// Names the unknown word or pair on stderr, then shows the usage text and returns kExitUsage.
int Unknown(std::string_view what) {
    std::fprintf(stderr, "hoxmonctl: unknown command \"%.*s\"\n\n", static_cast<int>(what.size()),
                 what.data());
    return Usage(stderr, hox::ctl::kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace hox::ctl;
    // all[0] is compared with command names below, so this vector holds the arguments without the
    // program name.
    const TArgs all = hox::ProgramArguments(argc, argv);
    if (all.empty()) {
        return Usage(stderr, kExitUsage);
    }
    // Only the first word is checked here. Help asked for behind a command (settings set --help)
    // reaches that command's own help instead.
    if (all[0] == "--help" || all[0] == "-h" || all[0] == "help") {
        return Usage(stdout, kExitOk);
    }
    // The group word is checked before the second word, so a wrong group is named on its own, such
    // as "foo" rather than "foo bar".
    if (all[0] != "settings" && all[0] != "monitors" && all[0] != "log" && all[0] != "config" &&
        all[0] != "alert" && all[0] != "user") {
        return Unknown(all[0]);
    }
    // A known group without a subcommand, such as "hoxmonctl log", gets the usage text on stderr
    // and exit 2.
    if (all.size() < 2) {
        return Usage(stderr, kExitUsage);
    }
    // "settings --help" shows the global usage, because no single command has been chosen yet.
    if (all[1] == "--help" || all[1] == "-h") {
        return Usage(stdout, kExitOk);
    }

    // Dispatch is on both words joined by one space. The commands get only the arguments after
    // these two words.
    const std::string command = all[0] + " " + all[1];
    const TArgs rest(all.begin() + 2, all.end());
    // Any std::exception that escapes a command becomes one stderr line and exit 1, never an
    // uncaught crash.
    try {
        if (command == "settings show") {
            return SettingsShow(rest);
        }
        if (command == "settings set") {
            return SettingsSet(rest);
        }
        if (command == "monitors check") {
            return MonitorsCheck(rest);
        }
        if (command == "log dump") {
            return LogDump(rest);
        }
        if (command == "log summaries") {
            return LogSummaries(rest);
        }
        if (command == "config check") {
            return ConfigCheck(rest);
        }
        if (command == "config set") {
            return ConfigSet(rest);
        }
        if (command == "alert test") {
            return AlertTest(rest);
        }
        if (command == "user add") {
            return UserAdd(rest);
        }
        if (command == "user remove") {
            return UserRemove(rest);
        }
        if (command == "user list") {
            return UserList(rest);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hoxmonctl: %s\n", e.what());
        return kExitFailure;
    }
    // Reached for a known group with an unknown second word. For example, "settings list" reports
    // unknown command "settings list".
    return Unknown(command);
}
