// Text helpers. Strings are UTF-8 inside the system; files and peers that speak
// the 8-bit ANSI code page get Windows-1252 on Linux and the system's ANSI code
// page (GetACP) on Windows. Pure functions, safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

// ANSI code page bytes to UTF-8. In Windows-1252 the five bytes that the code
// page leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 controls of the
// same number, so every byte string survives a round trip.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to the ANSI code page. Characters the code page cannot hold, and
// malformed UTF-8, become "?", the code page's default character.
std::string Utf8ToAnsi(std::string_view utf8);

// Decodes one well-formed UTF-8 sequence at s[i] into cp and moves i behind
// it. On malformed input consumes the longest prefix that could have started
// a valid sequence (at least one byte) and returns false.
bool NextUtf8CodePoint(std::string_view s, size_t& i, char32_t& cp);

// Appends cp in one to four bytes of UTF-8. The caller passes a code point up
// to U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp);

// ASCII case folding; other bytes stay as they are.
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);

// 0-9, A-Z, a-z only, whatever the locale says.
bool IsAsciiAlnum(unsigned char c);

// The text of a text page's file, as UTF-8: a byte-order mark selects UTF-8,
// UTF-16LE or UTF-16BE, otherwise the bytes are Windows-1252.
std::string DecodeTextFile(std::string_view bytes);

// The parts of a "-" list, empty ones included: "a--b-" is a, "", b, "". The
// parts point into text.
std::vector<std::string_view> SplitAtDash(std::string_view text);

// The text as lines, each ended by CR LF: lines end at CR LF, CR or LF, a last
// line without an end gets one, and the empty text stays empty.
std::string NormalizeLineBreaks(std::string_view text);
// Whether NormalizeLineBreaks would give the text back unchanged; a look at
// each line break, without a copy.
bool HasNormalLineBreaks(std::string_view text);

// "host:port", an IPv6 address in brackets ("[::1]:9997").
std::string HostPortText(const std::string& host, uint16_t port);

// A duration for a log line, in seconds to a tenth: "0.5 s".
std::string SecondsText(std::chrono::steady_clock::duration d);

}  // namespace hox
