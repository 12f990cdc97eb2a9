// Parsing goes through nlohmann's SAX interface so that the first of two
// members with one name wins (its DOM parser keeps the last) and so that no
// exception leaves the parser. The writer is our own: the text forms are fixed
// by the files and peers that read them.
#include "formats/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

#include "formats/regional.h"
#include "os/errors.h"

namespace hox {

namespace {

// Deeper documents are refused: the writer recurses once per level.
constexpr size_t kMaxDepth = 512;

class TFirstMemberParser : public nlohmann::json_sax<TJsonValue> {
  public:
    TJsonValue TakeResult() { return std::move(FRoot); }

    bool null() override { return Add(TJsonValue(nullptr)); }
    bool boolean(bool val) override { return Add(TJsonValue(val)); }
    bool number_integer(number_integer_t val) override { return Add(TJsonValue(val)); }
    bool number_unsigned(number_unsigned_t val) override { return Add(TJsonValue(val)); }
    bool number_float(number_float_t val, const string_t&) override { return Add(TJsonValue(val)); }
    bool string(string_t& val) override { return Add(TJsonValue(std::move(val))); }
    bool binary(binary_t&) override { return false; }  // not produced by JSON text

    bool start_object(std::size_t) override { return Open(TJsonValue::object()); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(TJsonValue::array()); }
    bool end_array() override { return Close(); }

    bool key(string_t& val) override {
        if (FSkipDepth > 0)
            return true;
        FSkipNext = !FStack.back().Names.insert(val).second;
        FKey = std::move(val);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct TFrame {
        TJsonValue* Value;                      // an open array or object inside FRoot
        std::unordered_set<std::string> Names;  // member names seen so far (objects)
    };

    // Stores v where the document expects the next value; nullptr when the
    // value belongs to a repeated member name and is dropped.
    TJsonValue* Place(TJsonValue&& v) {
        if (FSkipNext) {
            FSkipNext = false;
            return nullptr;
        }
        if (FStack.empty()) {
            FRoot = std::move(v);
            return &FRoot;
        }
        TJsonValue& top = *FStack.back().Value;
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        // The name is known to be new: append without the map's linear search.
        auto& members = top.get_ref<TJsonValue::object_t&>();
        members.emplace_back(std::move(FKey), std::move(v));
        return &members.back().second;
    }

    bool Add(TJsonValue&& v) {
        if (FSkipDepth == 0)
            Place(std::move(v));
        return true;
    }

    // Open containers' addresses stay valid: their parent gets no new
    // element until they are closed.
    bool Open(TJsonValue&& container) {
        if (FStack.size() + FSkipDepth >= kMaxDepth)
            return false;
        if (FSkipDepth > 0) {
            ++FSkipDepth;
            return true;
        }
        TJsonValue* placed = Place(std::move(container));
        if (placed == nullptr) {
            FSkipDepth = 1;
        } else {
            FStack.push_back(TFrame{placed, {}});
        }
        return true;
    }

    bool Close() {
        if (FSkipDepth > 0) {
            --FSkipDepth;
        } else {
            FStack.pop_back();
        }
        return true;
    }

    TJsonValue FRoot;
    std::vector<TFrame> FStack;
    std::string FKey;        // the name of the member whose value comes next
    bool FSkipNext = false;  // the next value belongs to a repeated name
    size_t FSkipDepth = 0;   // > 0: inside a dropped value, counting its open containers
};

std::string KindName(const TJsonValue& v) {
    return v.is_object()    ? "an object"
           : v.is_array()   ? "an array"
           : v.is_string()  ? "a string"
           : v.is_number()  ? "a number"
           : v.is_boolean() ? "a boolean"
                            : "null";
}

[[noreturn]] void RaiseKind(std::string_view what, const char* wanted, const TJsonValue& v) {
    throw EJsonTypeError(std::string(what) + " is not " + wanted + " but " + KindName(v));
}

template <typename Int>
void AppendInteger(std::string& out, Int value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void AppendQuoted(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
                break;
        }
    }
    out += '"';
}

void NewLine(std::string& out, int level) {
    out += "\r\n";
    out.append(static_cast<size_t>(level) * 4, ' ');
}

// indented == false: the compact form; level is the nesting depth of v.
void Write(std::string& out, const TJsonValue& v, bool indented, int level) {
    switch (v.type()) {
        case TJsonValue::value_t::object:
        case TJsonValue::value_t::array: {
            const bool isObject = v.is_object();
            out += isObject ? '{' : '[';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first)
                    out += ',';
                first = false;
                if (indented)
                    NewLine(out, level + 1);
                if (isObject) {
                    AppendQuoted(out, it.key());
                    out += indented ? ": " : ":";
                }
                Write(out, it.value(), indented, level + 1);
            }
            if (indented)
                NewLine(out, level);
            out += isObject ? '}' : ']';
            break;
        }
        case TJsonValue::value_t::string:
            AppendQuoted(out, v.get_ref<const TJsonValue::string_t&>());
            break;
        case TJsonValue::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        case TJsonValue::value_t::number_integer:
            AppendInteger(out, v.get<int64_t>());
            break;
        case TJsonValue::value_t::number_unsigned:
            AppendInteger(out, v.get<uint64_t>());
            break;
        case TJsonValue::value_t::number_float:
            out += JsonNumber(v.get<double>());
            break;
        case TJsonValue::value_t::null:
        case TJsonValue::value_t::binary:
        case TJsonValue::value_t::discarded:
            out += "null";
            break;
    }
}

// The control characters that the writer puts into strings unchanged: all
// but those it writes as \b, \t, \n, \f and \r.
bool IsUnescapedControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\b' && c != '\t' && c != '\n' &&
           c != '\f' && c != '\r';
}

// JSON wants those escaped, so a text from the writer holding one would not
// read back (a monitor name with \u0001 in monitorlist.json, saved by the
// data service, left the service without monitors). Inside strings they are
// escaped here; everywhere else they stay the errors they are.
std::string EscapeControlsInStrings(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString && IsUnescapedControl(c)) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c / 16];
            out += kHex[c % 16];
            continue;
        }
        out += c;
        if (c == '"') {
            inString = !inString;
        } else if (c == '\\' && inString && i + 1 < text.size()) {
            out += text[++i];  // an escaped quote ends no string
        }
    }
    return out;
}

}  // namespace

std::optional<TJsonValue> ParseJson(std::string_view text) {
    std::string escaped;
    if (std::any_of(text.begin(), text.end(), IsUnescapedControl)) {
        escaped = EscapeControlsInStrings(text);
        text = escaped;
    }
    TFirstMemberParser parser;
    try {
        if (!TJsonValue::sax_parse(text.begin(), text.end(), &parser))
            return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return parser.TakeResult();
}

void JsonRequireObject(const TJsonValue& v, std::string_view what) {
    if (!v.is_object())
        RaiseKind(what, "an object", v);
}

void JsonRequireArray(const TJsonValue& v, std::string_view what) {
    if (!v.is_array())
        RaiseKind(what, "an array", v);
}

const TJsonValue* JsonMember(const TJsonValue& v, std::string_view name) {
    JsonRequireObject(v, "value");
    const auto it = v.find(name);
    return it == v.end() ? nullptr : &*it;
}

int32_t JsonAsInt32(const TJsonValue& v, std::string_view what) {
    if (!v.is_number())
        RaiseKind(what, "an integer", v);
    // number_unsigned and number_integer come only from integer texts.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
            return static_cast<int32_t>(v.get<uint64_t>());
    } else if (v.is_number_integer()) {
        const int64_t i = v.get<int64_t>();
        if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
            return static_cast<int32_t>(i);
    } else {
        throw EJsonTypeError(std::string(what) + " is not an integer: " + JsonCompact(v));
    }
    throw EJsonTypeError(std::string(what) + " is out of the 32-bit range: " + JsonCompact(v));
}

double JsonAsDouble(const TJsonValue& v, std::string_view what) {
    if (!v.is_number())
        RaiseKind(what, "a number", v);
    return v.get<double>();
}

std::string JsonAsText(const TJsonValue& v) {
    if (v.is_string())
        return v.get<std::string>();
    return JsonCompact(v);
}

std::string JsonCompact(const TJsonValue& v) {
    std::string out;
    Write(out, v, false, 0);
    return out;
}

std::string JsonIndented(const TJsonValue& v) {
    std::string out;
    Write(out, v, true, 0);
    return out;
}

std::string JsonNumber(double v) {
    // JSON has no text for NaN or the infinities; null keeps the document valid.
    if (!std::isfinite(v))
        return "null";
    std::string text = FloatToStrGeneral(v, '.');
    // The largest doubles round to 1.79769313486232E308, beyond the largest
    // double, which JSON readers refuse or take for infinity. They are written
    // a unit of the 15th digit lower, the largest 15-digit text that reads.
    if (text.ends_with("1.79769313486232E308"))
        text[text.size() - 5] = '1';
    return text;
}

std::string JsonQuote(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    AppendQuoted(out, utf8);
    return out;
}

}  // namespace hox
