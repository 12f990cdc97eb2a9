// JSON: parsing through nlohmann/json under the system's rules, and the exact
// compact and indented text forms that the system writes. Values keep their
// members in document order. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hox {

// Integers built by the system are stored as integers and written as decimal
// digits; doubles are written in the 15-digit general form.
using TJsonValue = nlohmann::ordered_json;

// Parses a UTF-8 text. Returns nothing when the text is not valid JSON. When an
// object names a member twice, the first one counts.
std::optional<TJsonValue> ParseJson(std::string_view text);

// Typed access that raises EJsonTypeError on a wrong kind.
void JsonRequireObject(const TJsonValue& v, std::string_view what);
void JsonRequireArray(const TJsonValue& v, std::string_view what);
// The member of an object, or nullptr; raises when v is not an object.
const TJsonValue* JsonMember(const TJsonValue& v, std::string_view name);
// A number whose text is an integer (no fraction, no exponent) in 32-bit range.
int32_t JsonAsInt32(const TJsonValue& v, std::string_view what);
// Any number.
double JsonAsDouble(const TJsonValue& v, std::string_view what);
// A string's text; for other kinds, their compact JSON text.
std::string JsonAsText(const TJsonValue& v);

// The compact form: no blanks, no line breaks.
std::string JsonCompact(const TJsonValue& v);
// The indented form: one member or element per line, 4 blanks per level,
// ": " after names, CR LF line ends, no line end after the outermost bracket.
std::string JsonIndented(const TJsonValue& v);
// A double in the JSON number form: 15 significant digits, "." and "E".
std::string JsonNumber(double v);
// A string in double quotes with the system's escapes (including "\/").
std::string JsonQuote(std::string_view utf8);

}  // namespace hox
