// PHP pages: runs the interpreter on a page under "www" and returns what it wrote.
// Safe on any thread; each call runs its own child process.
#pragma once

#include <optional>
#include <string>

namespace hox {

// phpPath is the interpreter (the setting PathToPHP), wwwDir the "www"
// directory without a trailing "/", documentPath the page's path below it,
// beginning with "/". Returns the body to send, or nothing when the
// interpreter could not be started.
std::optional<std::string> RunPhpPage(const std::string& phpPath, const std::string& wwwDir,
                                      const std::string& documentPath);

}  // namespace hox
