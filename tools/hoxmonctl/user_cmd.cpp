/*
 * Adds, removes and lists users in the web server's users file through TLoginUsers. Each command
 * loads the whole file, changes it in memory and saves it back. FileAndName or CheckOneFile checks
 * the arguments first and returns either an exit code to stop with or nothing to go on. New
 * passwords are read only from the terminal or standard input, checked for length, and stored as
 * the result of HashPassword.
 */
#include "user_cmd.h"

#include <cstdio>
#include <string>

#include "http/login_users.h"
#include "http/password_hash.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/terminal.h"

namespace hox::ctl {

namespace {

constexpr const char* kAddHelp =
    "Usage: hoxmonctl user add FILE NAME\n"
    "Adds the user NAME to the users file FILE (created when missing), or gives\n"
    "it a new password. The password is read from the terminal, twice and\n"
    "without echo, or else as the first line of standard input; never from the\n"
    "command line. It is stored as an Argon2id hash. The service reads FILE\n"
    "(users_file in [auth] of hoxmondata.conf) when it starts and on reload.\n";
constexpr const char* kRemoveHelp =
    "Usage: hoxmonctl user remove FILE NAME\n"
    "Removes the user NAME from the users file FILE.\n";
constexpr const char* kListHelp =
    "Usage: hoxmonctl user list FILE\n"
    "Lists the names of the users file FILE, one a line, and warns on standard\n"
    "error of hashes that can never match or that cost less than they should.\n";

// Passwords beyond this are refused rather than hashed.
constexpr size_t kMaxPasswordBytes = 1024;

// FILE and NAME; the exit code when the arguments are wrong or help was asked.
std::optional<int> FileAndName(const TArgs& args, const char* help, const std::string& command) {
    // Help wins over everything else and counts as success. A wrong argument count or a bad name
    // gives the code that UsageError returns.
    if (WantsHelp(args)) {
        std::fputs(help, stdout);
        return kExitOk;
    }
    if (args.size() != 2) {
        return UsageError("wants FILE NAME", command);
    }
    // The name is checked before any file is touched, so a rejected name leaves FILE unread and
    // unchanged.
    if (!TLoginUsers::ValidName(args[1])) {
        return UsageError("\"" + args[1] +
                              "\" cannot be a user's name: 1 to 64 printable characters "
                              "without blanks and \":\"",
                          command);
    }
    return std::nullopt;
}

// Asks twice only when standard input is a terminal; piped input gives one line, read once.
// Returns nullopt when the first read yields nothing or when the two entries differ.
std::optional<std::string> ReadNewPassword(const std::string& name) {
    const std::optional<std::string> first = ReadSecretLine("Password for " + name + ": ");
    if (!first || !StdinIsTerminal()) {
        return first;
    }
    const std::optional<std::string> second = ReadSecretLine("The same password again: ");
    // Comparing the optionals means an empty second read, for example at end of input, also counts
    // as differing from a first password.
    if (second != first) {
        std::fputs("hoxmonctl: the two passwords differ; nothing was changed\n", stderr);
        return std::nullopt;
    }
    return first;
}

}  // namespace

int UserAdd(const TArgs& args) {
    if (auto done = FileAndName(args, kAddHelp, "user add")) {
        return *done;
    }
    const std::string& path = args[0];
    const std::string& name = args[1];
    // A directory path is refused before loading, so Save is never tried on a directory.
    if (DirectoryExists(path)) {
        return Complain(path, "is a directory");
    }
    // A damaged file is not overwritten.
    TLoginUsers users;
    try {
        // A file that fails to load ends the command before the password is asked, so nothing is
        // saved over it.
        users = TLoginUsers::Load(path, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hoxmonctl: %s\n", e.what());
        return kExitFailure;
    }
    const std::optional<std::string> password = ReadNewPassword(name);
    if (!password) {
        std::fputs("hoxmonctl: no password given; nothing was changed\n", stderr);
        return kExitUsage;
    }
    // Length counts bytes, not characters. An empty line and anything over 1024 bytes are both
    // refused before any hashing is done.
    if (password->empty() || password->size() > kMaxPasswordBytes) {
        std::fprintf(stderr, "hoxmonctl: a password has 1 to %zu bytes; nothing was changed\n",
                     kMaxPasswordBytes);
        return kExitUsage;
    }
    // Tested before Set so the message can tell a new user from a changed password. This relies on
    // HashOf giving an empty string for an unknown name.
    const bool known = !users.HashOf(name).empty();
    users.Set(name, HashPassword(*password));
    try {
        users.Save(path);
    } catch (const std::exception& e) {
        return Complain(path, e.what());
    }
    std::printf("%s %s in %s\n", known ? "new password for" : "added", name.c_str(), path.c_str());
    return kExitOk;
}

int UserRemove(const TArgs& args) {
    if (auto done = FileAndName(args, kRemoveHelp, "user remove")) {
        return *done;
    }
    const std::string& path = args[0];
    const std::string& name = args[1];
    // Unlike add, remove never creates the file. A missing path ends here with a failure code.
    if (!RequireFile(path)) {
        return kExitFailure;
    }
    TLoginUsers users = TLoginUsers::Load(path);
    // When the name is absent, the command stops without saving, so the file stays byte for byte
    // as it was.
    if (!users.Remove(name)) {
        return Complain(path, "has no user " + name);
    }
    try {
        users.Save(path);
    } catch (const std::exception& e) {
        return Complain(path, e.what());
    }
    std::printf("removed %s from %s\n", name.c_str(), path.c_str());
    return kExitOk;
}

int UserList(const TArgs& args) {
    if (auto done = CheckOneFile(args, kListHelp, "user list")) {
        return *done;
    }
    const TLoginUsers users = TLoginUsers::Load(args[0]);
    // Names go to standard output and warnings to standard error, so the list can be piped
    // cleanly. Warnings never change the exit code.
    for (const std::string& name : users.Names()) {
        std::printf("%s\n", name.c_str());
    }
    for (const std::string& warning : users.Warnings()) {
        std::fprintf(stderr, "hoxmonctl: %s: %s\n", args[0].c_str(), warning.c_str());
    }
    return kExitOk;
}

}  // namespace hox::ctl
