// PHP pages: runs the configured interpreter on a page under "www" and gives
// what it wrote as the page. Safe on any thread; each call runs its own child.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "os/process.h"

namespace hox {

// phpPath is the interpreter (the setting PathToPHP), wwwDir the "www"
// directory without a trailing "/", documentPath the page's path below it,
// beginning with "/". The interpreter runs without a shell, with the page's
// full path as its one argument and "www" as its working directory; nothing
// of the request reaches it. Returns its standard output decoded as text (a
// byte-order mark selects UTF-8 or UTF-16, else Windows-1252), each line ended
// by CR LF, or nothing when it could not be started. A child that runs into
// a limit is killed and its page is what it wrote until then; log, when set,
// is told so.
std::optional<std::string> RunPhpPage(const std::string& phpPath, const std::string& wwwDir,
                                      const std::string& documentPath,
                                      const TCommandLimits& limits = {},
                                      const std::function<void(const std::string&)>& log = {});

}  // namespace hox
