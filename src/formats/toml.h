// TOML documents read through toml++, flattened into the entries the
// configuration reader checks: each value with its table, its key and the
// line it stands on. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/errors.h"

namespace hox {

// A value the configuration can use: a text, a number, a flag or an array of
// texts; anything else (other arrays, dates, inline or nested tables) arrives
// as TTomlOther, named by its kind ("array").
struct TTomlOther {
    std::string Kind;
};
using TTomlTexts = std::vector<std::string>;
using TTomlValue = std::variant<std::string, int64_t, double, bool, TTomlTexts, TTomlOther>;

// One "key = value" of a document. Table is the name of the [table] it stands
// in ("" before the first); a value inside a nested table has the rest of its
// path in Key ("tls.ca_file"), so that the reader can refuse it by name.
struct TTomlEntry {
    std::string Table;
    std::string Key;
    int Line = 0;  // from 1
    TTomlValue Value;
    // Which of the tables of an array of tables ([[name]]) it stands in,
    // from 1; 0 in a plain [table].
    int Item = 0;
};

// A document that is no valid TOML: Line (from 1) and the parser's reason.
class ETomlError : public EError {
  public:
    ETomlError(int line, const std::string& reason)
        : EError("line " + std::to_string(line) + ": " + reason), FLine(line), FReason(reason) {}
    int Line() const { return FLine; }
    const std::string& Reason() const { return FReason; }

  private:
    int FLine;
    std::string FReason;
};

// The entries of a UTF-8 document in document order. Each top-level table,
// and each table of a top-level [[array]], has an entry of its own with an
// empty Key and the line of its header, so that an unknown or empty [table]
// can be named too. Throws ETomlError.
std::vector<TTomlEntry> ParseToml(std::string_view text);

// The TOML text of a value: a basic string in double quotes with TOML's
// escapes, an integer, true or false.
std::string TomlQuote(std::string_view utf8);

}  // namespace hox
