// TLoginUsers: the web server's users file, one "name:hash" line per user
// (hash an Argon2id hash of password_hash.h); blank lines and lines starting
// with "#" are kept as they are. hoxmonctl edits it, the server reads it. A
// plain value: one thread at a time, copies are independent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hox {

class TLoginUsers {
  public:
    // Reads a users file; throws EError naming the file and the line for a
    // file that cannot be read or holds a line of the wrong form. A file
    // that does not exist throws too, unless missingIsEmpty.
    static TLoginUsers Load(const std::string& path, bool missingIsEmpty = false);
    // Reads the text of a users file; throws EError naming the line.
    static TLoginUsers Parse(std::string_view text);

    // Whether name may be a user's name: 1 to 64 bytes of printable ASCII
    // without blanks and ":" (Basic login cannot carry a ":" in a name).
    static bool ValidName(std::string_view name);

    // What is wrong with the hashes of the file as read, a line each naming
    // its line and user: a hash that can never match (the user cannot log
    // in) or one that costs less than it should. The users load all the same.
    std::vector<std::string> Warnings() const;

    // The hash of a user; empty when there is none.
    std::string HashOf(std::string_view name) const;
    // Adds the user or gives it a new hash.
    void Set(const std::string& name, const std::string& hash);
    // False when there was no such user.
    bool Remove(std::string_view name);
    std::vector<std::string> Names() const;
    bool Empty() const;

    std::string Text() const;
    // Replaces the file in one step (a crash leaves the old or the new file).
    void Save(const std::string& path) const;

  private:
    struct TLine {
        std::string Name;  // empty: a comment or blank line, kept in Text
        std::string Hash;
        std::string Text;
        std::string Warning;  // of the hash as read; none once Set
    };
    std::vector<TLine> FLines;
};

}  // namespace hox
