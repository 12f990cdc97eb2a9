// Reads CSV as a spreadsheet does when it opens a download (RFC 4180): fields
// split at commas, a quoted field may hold commas, line breaks and doubled
// quotes, and a record ends at a line break outside quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hox::test {

// The cells of the first record of text, unquoted.
inline std::vector<std::string> FirstCsvRecord(std::string_view text) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quoted) {
            if (ch != '"') {
                cells.back() += ch;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            cells.emplace_back();
        } else if (ch == '\r' || ch == '\n') {
            break;
        } else {
            cells.back() += ch;
        }
    }
    return cells;
}

}  // namespace hox::test
