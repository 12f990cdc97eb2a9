// Changes to the text of hoxmondata.conf that keep everything else of it:
// comments, blank lines, the order and form of the other keys. Used by
// `hoxmonctl config set`. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/errors.h"

namespace hox {

// The settings could not be applied; Problems says why, one line each.
class EConfEditError : public EError {
  public:
    explicit EConfEditError(std::vector<std::string> problems);
    const std::vector<std::string>& Problems() const { return FProblems; }

  private:
    std::vector<std::string> FProblems;
};

// The text with every "section.key=value" of settings applied: an existing
// key gets the new value on its own line, a missing one is added to its
// section, a missing section is added at the end. A text value may be given
// bare or as a TOML string in double quotes; booleans also as yes/no, on/off
// or 1/0. Throws EConfEditError when a setting is malformed or names an
// unknown key, when a value is wrong for its key, or when the text has
// problems of its own: then nothing is applied.
std::string EditServiceConf(std::string_view text, const std::vector<std::string>& settings);

}  // namespace hox
