#include "webserver/page_templates.h"

namespace hox {

std::optional<std::string> ReplaceMonitorTag(std::string_view, const TMonitorList&) {
    return std::nullopt;
}

std::string ExpandMonitorTags(std::string text, const TMonitorList&) {
    return text;
}

}  // namespace hox
