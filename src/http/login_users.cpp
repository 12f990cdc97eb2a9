/*
 * Keeps a users file as a list of lines in file order, so that comments and blank lines survive an
 * edit. Load reads the file and hands its text to Parse, which checks each line and notes weak
 * hashes. HashOf, Set, Remove and Names work on that list, and Text joins it back for Save. Parse
 * refuses a second line for a name and Set updates a name's existing line, so each name has at
 * most one line.
 */
#include "http/login_users.h"

#include <algorithm>

#include "http/password_hash.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/stream.h"

namespace hox {

TLoginUsers TLoginUsers::Load(const std::string& path, bool missingIsEmpty) {
    // Only a missing file counts as empty; a file that exists but cannot be read still throws
    // below.
    if (missingIsEmpty && !FileExists(path)) {
        return {};
    }
    std::string text;
    try {
        text = ReadFileBytes(path);
    } catch (const std::exception& e) {
        throw EError("users file " + path + " cannot be read: " + e.what());
    }
    try {
        return Parse(text);
    } catch (const EError& e) {
        throw EError("users file " + path + ": " + e.what());
    }
}

TLoginUsers TLoginUsers::Parse(std::string_view text) {
    TLoginUsers users;
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a final line break the last line is the rest of the text; a text ending in "\n"
        // yields no empty line after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // A CRLF file parses like an LF one, and Text writes LF back.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            // Kept with an empty name, so lookups skip it and Text writes it back unchanged.
            users.FLines.push_back({{}, {}, std::string(line), {}});
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        // The first colon splits: a valid name holds none, so every further colon belongs to the
        // hash.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            throw EError(where + "wants NAME:HASH");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view hash = line.substr(colon + 1);
        if (!ValidName(name)) {
            throw EError(where + "the name is empty, too long or has blanks or control characters");
        }
        if (!hash.starts_with("$argon2id$")) {
            throw EError(where + "the hash of " + std::string(name) +
                         " is no Argon2id hash (made by \"hoxmonctl user add\")");
        }
        // Every stored hash starts with the Argon2id prefix and is never empty, so a non-empty
        // result means an earlier line has this name.
        if (!users.HashOf(name).empty()) {
            throw EError(where + std::string(name) + " is listed twice");
        }
        const THashAudit audit = AuditPasswordHash(hash);
        std::string warning;
        if (!audit.Problem.empty()) {
            warning = where + "the hash of " + std::string(name) + " " + audit.Problem + ": " +
                      (audit.Usable ? "\"hoxmonctl user add\" makes a stronger one"
                                    : std::string(name) + " cannot log in");
        }
        users.FLines.push_back({std::string(name), std::string(hash), std::string(line), warning});
    }
    return users;
}

std::vector<std::string> TLoginUsers::Warnings() const {
    std::vector<std::string> warnings;
    for (const TLine& line : FLines) {
        if (!line.Warning.empty()) {
            warnings.push_back(line.Warning);
        }
    }
    return warnings;
}

bool TLoginUsers::ValidName(std::string_view name) {
    // c > ' ' shuts out the space and the control characters, and c < 0x7F shuts out DEL; bytes
    // from 0x80 fail one test or the other, whether char is signed or not.
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != ':';
    });
}

std::string TLoginUsers::HashOf(std::string_view name) const {
    for (const TLine& line : FLines) {
        if (!line.Name.empty() && line.Name == name) {
            return line.Hash;
        }
    }
    return {};
}

void TLoginUsers::Set(const std::string& name, const std::string& hash) {
    if (!ValidName(name)) {
        throw EError("\"" + name + "\" cannot be a user's name");
    }
    for (TLine& line : FLines) {
        if (line.Name == name) {
            line.Hash = hash;
            // The line is rewritten whole in name:hash form, and the warning about the old hash no
            // longer applies.
            line.Text = name + ":" + hash;
            line.Warning.clear();
            return;
        }
    }
    FLines.push_back({name, hash, name + ":" + hash, {}});
}

bool TLoginUsers::Remove(std::string_view name) {
    // Comment lines have an empty name and never match, so only a user's line can go.
    return std::erase_if(FLines, [name](const TLine& line) {
               return !line.Name.empty() && line.Name == name;
           }) > 0;
}

std::vector<std::string> TLoginUsers::Names() const {
    std::vector<std::string> names;
    for (const TLine& line : FLines) {
        if (!line.Name.empty()) {
            names.push_back(line.Name);
        }
    }
    return names;
}

bool TLoginUsers::Empty() const {
    return Names().empty();
}

std::string TLoginUsers::Text() const {
    std::string text;
    for (const TLine& line : FLines) {
        text += line.Text;
        text += '\n';
    }
    return text;
}

void TLoginUsers::Save(const std::string& path) const {
    ReplaceFileBytes(path, Text());
}

}  // namespace hox
