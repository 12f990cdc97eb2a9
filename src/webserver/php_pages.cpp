#include "webserver/php_pages.h"

namespace hox {

std::optional<std::string> RunPhpPage(const std::string&, const std::string&, const std::string&) {
    return std::nullopt;
}

}  // namespace hox
