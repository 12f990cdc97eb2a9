/*
 * Changes keys of a service configuration text, given as section.key=value settings, while keeping
 * the rest of the file as written: comments, order, spacing and line ends. EditServiceConf first
 * requires the text to read without problems. Then, for each setting, it looks up the key, turns
 * the given value into TOML text, checks it, and has SetKey either replace just the value in place
 * or insert a new line. The edited text is then read again as a whole. Problems from every stage
 * are gathered and thrown together in one EConfEditError, so a partly edited text is never
 * returned.
 */
#include "config/conf_edit.h"

#include <algorithm>
#include <optional>

#include "config/service_conf.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "formats/toml.h"

namespace hox {

namespace {

// Keeping each line's own end lets JoinLines rebuild untouched lines byte for byte.
struct TLine {
    std::string Text;  // without its line end
    std::string End;   // "\n", "\r\n" or "" for a last line without one
};

// A final line ending in \r without \n keeps "\r" as its End. An empty text gives no lines, and a
// text ending in \n gives no empty last line.
std::vector<TLine> SplitLines(std::string_view text) {
    std::vector<TLine> lines;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        std::string end = nl == std::string_view::npos ? "" : "\n";
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            end = nl == std::string_view::npos ? "\r" : "\r\n";
        }
        lines.push_back({std::string(line), end});
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    }
    return lines;
}

std::string JoinLines(const std::vector<TLine>& lines) {
    std::string text;
    for (const TLine& line : lines) {
        text += line.Text + line.End;
    }
    return text;
}

// The line end a new line takes: the one the file uses.
std::string NewLineEnd(const std::vector<TLine>& lines) {
    // The first line that has an end decides; a text with no lines gets "\n".
    for (const TLine& line : lines) {
        if (!line.End.empty()) {
            return line.End;
        }
    }
    return "\n";
}

std::string TomlListText(const TTomlTexts& texts) {
    std::string text = "[";
    for (const std::string& item : texts) {
        // The separator is skipped only while text is still just "[", that is, before the first
        // item.
        text += (text.size() > 1 ? ", " : "") + TomlQuote(item);
    }
    return text + "]";
}

// The TOML text of a value given on the command line, or nothing when it
// does not suit the key's kind (ranges are the reader's to check).
std::optional<std::string> TomlValueText(const TConfKeyInfo& key, std::string_view given) {
    // A text that does not start with a quote is taken literally and quoted. A quoted one is
    // parsed as TOML, so its escapes are decoded before it is quoted again in TomlQuote's form.
    switch (key.Kind) {
        case TConfKind::ckText: {
            if (given.empty() || given.front() != '"') {
                return TomlQuote(given);
            }
            try {
                // Prefixing "v = " turns the bare value into a one-entry document the TOML parser
                // can read; any parse error just means no value.
                const std::vector<TTomlEntry> entries = ParseToml("v = " + std::string(given));
                if (entries.size() == 1 && std::holds_alternative<std::string>(entries[0].Value)) {
                    return TomlQuote(std::get<std::string>(entries[0].Value));
                }
            } catch (const ETomlError&) {
            }
            return std::nullopt;
        }
        case TConfKind::ckInteger: {
            int value = 0;
            if (!TryStrToInt(given, value)) {
                return std::nullopt;
            }
            // The value is written from the parsed int, not copied from the given text.
            return std::to_string(value);
        }
        case TConfKind::ckTextList: {
            // A TOML array as it is, or texts separated by commas.
            if (given.starts_with('[')) {
                try {
                    const std::vector<TTomlEntry> entries = ParseToml("v = " + std::string(given));
                    if (entries.size() == 1 &&
                        std::holds_alternative<TTomlTexts>(entries[0].Value)) {
                        return TomlListText(std::get<TTomlTexts>(entries[0].Value));
                    }
                } catch (const ETomlError&) {
                }
                return std::nullopt;
            }
            TTomlTexts texts;
            // Items are split at each comma and trimmed of spaces only, not tabs. Inner empty
            // items stay, so "a,,b" gives three texts, while "a," gives one and an empty value
            // gives [].
            while (!given.empty()) {
                const size_t comma = given.find(',');
                std::string_view item = given.substr(0, comma);
                while (!item.empty() && item.front() == ' ') {
                    item.remove_prefix(1);
                }
                while (!item.empty() && item.back() == ' ') {
                    item.remove_suffix(1);
                }
                texts.emplace_back(item);
                given =
                    comma == std::string_view::npos ? std::string_view() : given.substr(comma + 1);
            }
            return TomlListText(texts);
        }
        case TConfKind::ckBoolean:
            for (std::string_view yes : {"true", "yes", "on", "1"}) {
                if (SameText(given, yes)) {
                    return "true";
                }
            }
            for (std::string_view no : {"false", "no", "off", "0"}) {
                if (SameText(given, no)) {
                    return "false";
                }
            }
            // Any word outside the two lists, such as "2" or "y", gives nothing.
            return std::nullopt;
    }
    return std::nullopt;
}

std::string KindWanted(TConfKind kind) {
    switch (kind) {
        case TConfKind::ckText:
            return "a text";
        case TConfKind::ckInteger:
            return "an integer";
        case TConfKind::ckBoolean:
            return "true or false";
        case TConfKind::ckTextList:
            return "texts separated by commas";
    }
    return "a value";
}

// Where an array of texts that begins at from ends on its line: at the "]"
// outside the quotes of its texts; nothing when it goes on past its line.
std::optional<std::pair<size_t, size_t>> ArraySpan(const std::string& line, size_t from) {
    // Scans after the opening bracket while tracking whether it is inside a double- or
    // single-quoted text; a backslash skips the next character only in double quotes. An unquoted
    // #, [ or { gives nothing, which leaves comments, nested arrays and inline tables to hand
    // editing. For k = ["a"] with from 4, the span is (4, 9), including the closing bracket.
    char quote = 0;
    for (size_t i = from + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '"' && c == '\\') {
            ++i;
        } else if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#' || c == '[' || c == '{') {
            return std::nullopt;
        } else if (c == ']') {
            return std::make_pair(from, i + 1);
        }
    }
    return std::nullopt;
}

// Where the value of a "key = value" line begins and ends; nothing when the
// value goes on past its line (multi-line strings, arrays, inline tables).
std::optional<std::pair<size_t, size_t>> ValueSpan(const std::string& line) {
    // Basic strings end at the first unescaped quote, and literal strings at the next single
    // quote. Bare values end before a # and trailing blanks. For example, port = 8080  # web gives
    // (7, 11), so the comment and its spacing survive a replacement.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
        return std::nullopt;
    }
    size_t from = line.find_first_not_of(" \t", eq + 1);
    if (from == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(line).substr(from);
    if (rest.front() == '[') {
        return ArraySpan(line, from);
    }
    if (rest.starts_with("\"\"\"") || rest.starts_with("'''") || rest.front() == '{') {
        return std::nullopt;
    }
    size_t to = 0;
    if (rest.front() == '"') {
        size_t i = 1;
        while (i < rest.size() && rest[i] != '"') {
            i += rest[i] == '\\' ? 2 : 1;
        }
        // The min keeps the end inside the line when the quote is never closed or a final
        // backslash steps past the end.
        to = from + std::min(i + 1, rest.size());
    } else if (rest.front() == '\'') {
        const size_t close = rest.find('\'', 1);
        to = close == std::string_view::npos ? line.size() : from + close + 1;
    } else {
        to = line.find('#', from);
        if (to == std::string::npos) {
            to = line.size();
        }
        while (to > from && (line[to - 1] == ' ' || line[to - 1] == '\t')) {
            --to;
        }
    }
    return std::make_pair(from, to);
}

// Sets one key in the text, which must be valid TOML.
std::string SetKey(std::string_view text, const TConfKeyInfo& key, const std::string& value) {
    // Parsing first gives the line of every entry of the section; a text that is not valid TOML
    // throws the parser's error.
    const std::vector<TTomlEntry> entries = ParseToml(text);
    std::vector<TLine> lines = SplitLines(text);
    const std::string assignment = std::string(key.Name) + " = " + value;
    const std::string name = std::string(key.Section) + "." + std::string(key.Name);
    int header = 0;
    int last = 0;  // the last line of the section that holds a whole "key = value"
    for (const TTomlEntry& entry : entries) {
        // Entries of other tables, and lines the split text does not have, are ignored.
        if (entry.Table != key.Section || entry.Line < 1 ||
            entry.Line > static_cast<int>(lines.size())) {
            continue;
        }
        TLine& line = lines[static_cast<size_t>(entry.Line - 1)];
        // An entry without a key is the section's header line.
        if (entry.Key.empty()) {
            header = entry.Line;
            last = std::max(last, entry.Line);
        } else if (entry.Key == key.Name) {
            const auto span = ValueSpan(line.Text);
            if (!span) {
                throw EConfEditError({"line " + std::to_string(entry.Line) + ": " + name +
                                      ": its value goes on past its line; change it by hand"});
            }
            line.Text = line.Text.substr(0, span->first) + value + line.Text.substr(span->second);
            return JoinLines(lines);
        } else if (ValueSpan(line.Text)) {
            last = std::max(last, entry.Line);
        }
    }
    const std::string end = NewLineEnd(lines);
    // Without a header, the section is appended at the end, after a blank line unless the text
    // already ends with one. The old last line first gets a line end so the header starts a line
    // of its own.
    if (header == 0) {
        if (!lines.empty() && lines.back().End.empty()) {
            lines.back().End = end;
        }
        if (!lines.empty() && !lines.back().Text.empty()) {
            lines.push_back({"", end});
        }
        lines.push_back({"[" + std::string(key.Section) + "]", end});
        lines.push_back({assignment, end});
        return JoinLines(lines);
    }
    TLine& before = lines[static_cast<size_t>(last - 1)];
    if (before.End.empty()) {
        before.End = end;
    }
    lines.insert(lines.begin() + last, TLine{assignment, end});
    return JoinLines(lines);
}

}  // namespace

// The first problem becomes the error's message, and all of them stay in Problems.
EConfEditError::EConfEditError(std::vector<std::string> problems)
    : EError(problems.empty() ? "cannot change the file" : problems.front()),
      FProblems(std::move(problems)) {}

std::string EditServiceConf(std::string_view text, const std::vector<std::string>& settings) {
    std::vector<std::string> problems;
    // A text that already has problems is refused before any change, so every later problem can be
    // traced to the settings.
    const TConfReading before = ReadServiceConf(text);
    for (const TConfProblem& problem : before.Problems) {
        problems.push_back(problem.Text() + " (mend it by hand first)");
    }
    if (!problems.empty()) {
        throw EConfEditError(problems);
    }
    std::string edited(text);
    std::vector<std::string> changed;
    for (const std::string& setting : settings) {
        // The section ends at the first dot and the name runs to the first =, so a value may
        // itself contain =. "a=b.c" is refused because its only dot comes after =.
        const size_t eq = setting.find('=');
        const size_t dot = setting.find('.');
        if (eq == std::string::npos || dot == std::string::npos || dot > eq) {
            problems.push_back("\"" + setting + "\": wants section.key=value");
            continue;
        }
        const std::string section = setting.substr(0, dot);
        const std::string name = setting.substr(dot + 1, eq - dot - 1);
        const TConfKeyInfo* key = FindConfKey(section, name);
        if (key == nullptr) {
            problems.push_back(section + "." + name + ": unknown key");
            continue;
        }
        const std::optional<std::string> value = TomlValueText(*key, setting.substr(eq + 1));
        if (!value) {
            problems.push_back(section + "." + name + ": wants " + KindWanted(key->Kind));
            continue;
        }
        // The converted text is parsed again so that ConfValueProblem judges the same typed value
        // the reader would get.
        const TTomlValue parsed = ParseToml("v = " + *value).front().Value;
        if (std::string complaint = ConfValueProblem(*key, parsed); !complaint.empty()) {
            problems.push_back(section + "." + name + ": " + complaint);
            continue;
        }
        try {
            // Each setting edits the result of the one before, so two settings of the same key
            // leave the later value.
            edited = SetKey(edited, *key, *value);
        } catch (const EConfEditError& e) {
            problems.insert(problems.end(), e.Problems().begin(), e.Problems().end());
        }
        // Recorded so that problems found when the result is read again can be traced to this key.
        changed.push_back(section + "." + name);
    }
    if (problems.empty()) {
        // The ranges and the rules that join keys are the reader's; the edit
        // stands only if the service would take the result.
        for (const TConfProblem& problem : ReadServiceConf(edited).Problems) {
            // A problem on a key that was just set is shown as "key: message"; others are shown by
            // their full Text().
            const bool ours =
                std::find(changed.begin(), changed.end(), problem.Key) != changed.end();
            problems.push_back(ours ? problem.Key + ": " + problem.Message : problem.Text());
        }
    }
    if (!problems.empty()) {
        throw EConfEditError(problems);
    }
    return edited;
}

}  // namespace hox
