/*
 * Reads TOML text with toml++ and turns its tree into a flat list of entries. ParseToml walks the
 * top-level keys. A table, or each table of an array of tables, gets a header entry; Flatten then
 * adds its values, descending into non-empty nested tables and joining their keys with dots. Any
 * other top-level key becomes an entry with an empty Table. ValueOf maps each leaf to the value
 * variant, naming unsupported kinds through KindName, and the entries are finally sorted by line.
 * TomlQuote goes the other way, writing a text as a TOML basic string.
 */
#include "formats/toml.h"

#include <algorithm>
#include <cstdio>

// toml++ as a header-only library: one translation unit of ours includes it,
// and the Windows build needs no library of it.
#define TOML_HEADER_ONLY 1
// Only parsing is used here, so toml++'s output formatters are left out.
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

namespace hox {

namespace {

// toml++ counts source lines from 1.
int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

std::string KindName(toml::node_type type) {
    switch (type) {
        case toml::node_type::table:
            return "table";
        case toml::node_type::array:
            return "array";
        case toml::node_type::date:
            return "date";
        case toml::node_type::time:
            return "time";
        case toml::node_type::date_time:
            return "date and time";
        default:
            return "value";
    }
}

// The checks run from scalars to arrays. An empty array counts as texts, as does an array holding
// only strings. Mixed arrays, arrays of other values and every other kind become TTomlOther.
TTomlValue ValueOf(const toml::node& node) {
    if (const auto* s = node.as_string()) {
        return s->get();
    }
    if (const auto* i = node.as_integer()) {
        return i->get();
    }
    if (const auto* f = node.as_floating_point()) {
        return f->get();
    }
    if (const auto* b = node.as_boolean()) {
        return b->get();
    }
    const toml::array* array = node.as_array();
    // as_string() in the loop below is non-null because the array is empty or all strings.
    if (array && (array->empty() || array->is_homogeneous(toml::node_type::string))) {
        TTomlTexts texts;
        for (const toml::node& element : *array) {
            texts.push_back(element.as_string()->get());
        }
        return texts;
    }
    return TTomlOther{KindName(node.type())};
}

// The values of a [table], nested tables flattened into dotted keys.
void Flatten(const std::string& table, const std::string& prefix, const toml::table& values,
             int item, std::vector<TTomlEntry>& out) {
    // An empty nested table is not descended into and stays an entry of its own, of kind "table".
    // In [a] with b.c = 1, the entry has Table "a" and Key "b.c".
    for (const auto& [key, node] : values) {
        const std::string name = prefix + std::string(key.str());
        const toml::table* inner = node.as_table();
        if (inner != nullptr && !inner->empty()) {
            Flatten(table, name + ".", *inner, item, out);
        } else {
            out.push_back({table, name, LineOf(node), ValueOf(node), item});
        }
    }
}

}  // namespace

std::vector<TTomlEntry> ParseToml(std::string_view text) {
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error& e) {
        throw ETomlError(static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
    std::vector<TTomlEntry> entries;
    for (const auto& [key, node] : document) {
        const std::string name(key.str());
        const toml::array* array = node.as_array();
        if (const toml::table* table = node.as_table()) {
            // Header entry: its empty Key and Item 0 mark the [table] itself.
            entries.push_back({name, "", LineOf(node), TTomlOther{"table"}});
            Flatten(name, "", *table, 0, entries);
        } else if (array != nullptr && !array->empty() && array->is_array_of_tables()) {
            int item = 0;
            for (const toml::node& element : *array) {
                ++item;
                entries.push_back({name, "", LineOf(element), TTomlOther{"table"}, item});
                Flatten(name, "", *element.as_table(), item, entries);
            }
        } else {
            // Values before the first table have an empty Table.
            entries.push_back({"", name, LineOf(node), ValueOf(node)});
        }
    }
    // toml++ keeps keys sorted; a reader of the file wants them as written.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TTomlEntry& a, const TTomlEntry& b) { return a.Line < b.Line; });
    return entries;
}

std::string TomlQuote(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace hox
