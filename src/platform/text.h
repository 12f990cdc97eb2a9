// Text helpers. Strings are UTF-8 inside the system; files and peers that speak
// the 8-bit ANSI code page get Windows-1252. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace hox {

// Windows-1252 bytes to UTF-8. The five bytes that the code page leaves
// undefined (81, 8D, 8F, 90, 9D) map to the C1 controls of the same number, so
// every byte string survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to Windows-1252. Characters the code page cannot hold, and malformed
// UTF-8, become "?", the code page's default character.
std::string Utf8ToAnsi(std::string_view utf8);

// ASCII case folding; other bytes stay as they are.
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);

}  // namespace hox
